#pragma once

#include "screens/report/report_data_model.h"
#include "services/assistant/assistant_payload.h"

#include <QList>
#include <QString>

namespace lumaret {

// The caption of the report's active filters that the assistant keeps with its answers: the
// dates, the kind and the search, joined by " · "; "" when no filter is active. Reads
// l10n::tr(), so UI thread.
QString aiFiltersCaption(const ReportFilters &filters);

// The assistant's view of some messages of a messaging category ("sms" or "whatsapp"), in the
// order of rows; each keeps its row index as its reference. Pure; any thread.
QList<AiMessage> assistantMessages(const ReportIndex &index, const QString &cat,
                                   const QList<qint32> &rows);

}  // namespace lumaret
