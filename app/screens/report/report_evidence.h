#pragma once

#include "screens/report/report_data_model.h"
#include "services/evidence/evidence_source.h"
#include "widgets/evidence_panel/evidence_dialog.h"

#include <QSet>

#include <memory>
#include <optional>

namespace lumaret {

// What the report offers the evidence builder: every SMS conversation that is not a group, then
// every WhatsApp conversation, over all dates, kinds and searches (newest last message first),
// each with all its messages in the category's order; a message's `ref` is its row. The sources'
// messages are made from `index` when read, which they keep alive. Any thread.
QList<EvidenceSource> evidenceSources(const std::shared_ptr<const ReportIndex> &index);

// The sources chosen in advance: those whose title, in lower case, equals the open
// conversation's (in either category), and, when `convoNeedle` is given (the screenshot mode's
// ZQ_CONVO with ZQ_EVIDENCE), those whose lower-case title contains it in lower case.
QSet<QString> evidencePreselection(const QList<EvidenceSource> &sources,
                                   const std::optional<QString> &openTitle,
                                   const std::optional<QString> &convoNeedle);

class ReportScreen;

// The dossier's captures of the report's messages, taken in the dossier's thread of a fixed size
// (CaptureView::Dossier): the report's own thread stays as the user left it. Empty bytes once the
// screen is gone.
EvidenceCapture evidenceCapture(ReportScreen *screen);

}  // namespace lumaret
