/*
 * Parses message dates, filters conversations by period and merges the chosen ones into one
 * payload. prepareEvidence() collects the messages in the period, sorts them by date text, numbers
 * them in that order and maps each payload id back to its source and message.
 */
#include "services/evidence/evidence_source.h"

#include "parsers/rows.h"

#include <algorithm>

namespace lumaret {

std::optional<QDateTime> evidenceDateTime(const QString &datetime)
{
    QString iso = datetime;
    // Only the first blank is replaced: "2024-03-01 14:05:09" becomes "2024-03-01T14:05:09", the
    // form Qt::ISODate reads.
    const qsizetype blank = iso.indexOf(u' ');
    if (blank >= 0)
        iso[blank] = u'T';
    QDateTime parsed = QDateTime::fromString(iso, Qt::ISODate);
    if (!parsed.isValid())
        return std::nullopt;
    // A date with "Z" or an offset is moved to local time, so that days and minutes are compared
    // in one zone.
    if (parsed.timeSpec() != Qt::LocalTime)
        parsed = parsed.toLocalTime();
    return parsed;
}

bool EvidencePeriod::contains(const QString &datetime) const
{
    if (open())
        return true;
    const std::optional<QDateTime> when = evidenceDateTime(datetime);
    if (!when)
        return false;
    const QDate day = when->date();
    // Both ends are included as whole days, so 23:59 on the last day counts.
    return (!start || day >= *start) && (!end || day <= *end);
}

PreparedEvidence prepareEvidence(const QList<EvidenceSource> &chosen,
                                 const EvidencePeriod &period)
{
    // Each message's date is made once: a source may make its messages only when asked.
    QList<std::pair<QString, EvidenceRef>> dated;
    for (qsizetype s = 0; s < chosen.size(); ++s) {
        for (qsizetype m = 0; m < chosen[s].messages.size(); ++m) {
            QString datetime = chosen[s].messages[m].datetime;
            if (period.contains(datetime))
                dated.append({std::move(datetime), {s, m}});
        }
    }
    std::stable_sort(dated.begin(), dated.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<EvidenceRef> pairs;
    pairs.reserve(dated.size());
    for (const auto &[datetime, ref] : std::as_const(dated))
        pairs.append(ref);
    dated.clear();

    QList<AiMessage> sent;
    sent.reserve(pairs.size());
    for (const EvidenceRef &r : pairs) {
        AiMessage message = chosen[r.source].messages[r.message];
        // Once merged, the message no longer shows its conversation, so the title stands in for an
        // absent sender.
        if (message.direction != stored::sent && message.handle.isEmpty()) {
            message.handle = chosen[r.source].title;
            message.name = chosen[r.source].title;
        }
        message.ref = sent.size();
        sent.append(std::move(message));
    }
    const QString first = chosen.isEmpty() ? QString() : chosen.constFirst().title;
    PreparedEvidence prepared{AiPayload::prepare(sent, first, first), {}};
    // Ids count from 1 and pairs from 0: id 1 belongs to pairs[0]. This holds only while pairs and
    // sent keep the same order.
    for (auto it = prepared.payload.byId().cbegin(); it != prepared.payload.byId().cend(); ++it)
        prepared.byId.insert(it.key(), pairs[it.key() - 1]);
    return prepared;
}

qsizetype evidenceMessageCount(const QList<EvidenceSource> &chosen, const EvidencePeriod &period)
{
    qsizetype count = 0;
    for (const EvidenceSource &source : chosen) {
        // An open period takes each message, so the sizes suffice and no message has to be made.
        if (period.open()) {
            count += source.messages.size();
            continue;
        }
        for (qsizetype m = 0; m < source.messages.size(); ++m)
            count += period.contains(source.messages[m].datetime) ? 1 : 0;
    }
    return count;
}

}  // namespace lumaret
