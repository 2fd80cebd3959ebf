/*
 * Turns rows of the index into messages for the thread view: the list entries and the open
 * conversation both go through the same row conversion, which picks the table by category.
 */
#include "report_thread.h"

namespace lumaret {

ThreadMessage reportThreadMessage(const ReportIndex &index, QStringView cat, qint32 row) {
    const ReportData &data = index.data();
    // Every category but "sms" reads the whatsapp table, and row is used unchecked, so it must be
    // an index into the table chosen here.
    return cat == u"sms" ? threadMessage(data.sms[row]) : threadMessage(data.whatsapp[row]);
}

QList<ConvoEntry> reportConvoEntries(const ReportIndex &index, QStringView cat,
                                     const QList<Convo> &convos) {
    QList<ConvoEntry> entries;
    entries.reserve(convos.size());
    for (const Convo &c : convos)
        entries.append(
            {c.key, c.title, c.subtitle, c.isGroup, reportThreadMessage(index, cat, c.last())});
    return entries;
}

ThreadConvo reportThreadConvo(const ReportIndex &index, QStringView cat, const Convo &convo) {
    ThreadConvo out{convo.key, convo.title, convo.subtitle, convo.isGroup, {}};
    out.messages.reserve(convo.messages.size());
    for (const qint32 row : convo.messages)
        out.messages.append(reportThreadMessage(index, cat, row));
    return out;
}

}  // namespace lumaret
