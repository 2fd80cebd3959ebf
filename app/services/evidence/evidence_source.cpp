#include "services/evidence/evidence_source.h"

#include "parsers/rows.h"

#include <algorithm>

namespace lumaret {

std::optional<QDateTime> evidenceDateTime(const QString &datetime)
{
    QString iso = datetime;
    const qsizetype blank = iso.indexOf(u' ');
    if (blank >= 0)
        iso[blank] = u'T';
    QDateTime parsed = QDateTime::fromString(iso, Qt::ISODate);
    if (!parsed.isValid())
        return std::nullopt;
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
    return (!start || day >= *start) && (!end || day <= *end);
}

PreparedEvidence prepareEvidence(const QList<EvidenceSource> &chosen,
                                 const EvidencePeriod &period)
{
    QList<EvidenceRef> pairs;
    for (qsizetype s = 0; s < chosen.size(); ++s) {
        for (qsizetype m = 0; m < chosen[s].messages.size(); ++m) {
            if (period.contains(chosen[s].messages[m].datetime))
                pairs.append({s, m});
        }
    }
    const auto text = [&](const EvidenceRef &r) -> const QString & {
        return chosen[r.source].messages[r.message].datetime;
    };
    std::stable_sort(pairs.begin(), pairs.end(),
                     [&](const EvidenceRef &a, const EvidenceRef &b) { return text(a) < text(b); });

    QList<AiMessage> sent;
    sent.reserve(pairs.size());
    for (const EvidenceRef &r : pairs) {
        AiMessage message = chosen[r.source].messages[r.message];
        if (message.direction != stored::sent && message.handle.isEmpty()) {
            message.handle = chosen[r.source].title;
            message.name = chosen[r.source].title;
        }
        message.ref = sent.size();
        sent.append(std::move(message));
    }
    const QString first = chosen.isEmpty() ? QString() : chosen.constFirst().title;
    PreparedEvidence prepared{AiPayload::prepare(sent, first, first), {}};
    for (auto it = prepared.payload.byId().cbegin(); it != prepared.payload.byId().cend(); ++it)
        prepared.byId.insert(it.key(), pairs[it.key() - 1]);
    return prepared;
}

qsizetype evidenceMessageCount(const QList<EvidenceSource> &chosen, const EvidencePeriod &period)
{
    qsizetype count = 0;
    for (const EvidenceSource &source : chosen) {
        if (period.open()) {
            count += source.messages.size();
            continue;
        }
        count += std::count_if(source.messages.cbegin(), source.messages.cend(),
                               [&](const AiMessage &m) { return period.contains(m.datetime); });
    }
    return count;
}

}  // namespace lumaret
