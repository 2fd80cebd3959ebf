#pragma once

#include "services/assistant/assistant_exchange.h"
#include "services/evidence/evidence_source.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumaret {

// The steps of the evidence builder.
enum class EvidenceStep { Setup, Running, Review, Building, Done };

// Everything the evidence builder's dialog shows, apart from its widgets.
struct EvidenceState {
    EvidenceStep step = EvidenceStep::Setup;
    QList<qsizetype> chosen;  // indexes into the offered sources, in choosing order
    QList<int> themes;        // indexes into evidenceThemes(), in choosing order
    QString goal;
    QString sourceSearch;
    QString reviewSearch;
    EvidencePeriod period;
    std::optional<AiAnswer> error;  // the last failed run
    QList<EvidenceItem> items;
    // Made with the payload; dropped by any change of sources, themes, goal or period.
    std::optional<PreparedEvidence> prepared;
    QList<EvidenceSource> preparedSources;  // the chosen sources the payload was made from
    QString progress;   // the building step's text
    // What the building step's bar shows: steps done out of all (0 of 0: not known yet).
    int progressValue = 0;
    int progressMax = 0;
    QString savedPath;  // the done step's file
    std::optional<QString> buildFailure;  // why the last build failed, shown in the review
};

// The eight ready-made themes' labels in the current language, in their order.
QStringList evidenceThemes();

}  // namespace lumaret
