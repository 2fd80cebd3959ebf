#pragma once

#include "screens/report/report_data_model.h"
#include "screens/thread/thread_input.h"

// The report's conversations as the messaging view takes them. The entries hold one message per
// conversation; only the open conversation's messages are turned into thread messages, so that
// a new set of filters over hundreds of thousands of messages copies none of them.
//
// Pure functions of an immutable ReportIndex: any thread. Nothing here throws.

namespace lumaret {

// Row `row` of cat ("sms" or "whatsapp") as the thread shows it.
ThreadMessage reportThreadMessage(const ReportIndex &index, QStringView cat, qint32 row);

// The list entries of convos, in their order.
QList<ConvoEntry> reportConvoEntries(const ReportIndex &index, QStringView cat,
                                     const QList<Convo> &convos);

// A conversation with all its messages, oldest first; the thread applies the search itself.
ThreadConvo reportThreadConvo(const ReportIndex &index, QStringView cat, const Convo &convo);

}  // namespace lumaret
