/*
 * Turns plain values into what the assistant and history dialogs display or store: captions, the
 * cited messages kept with an answer, history entries, search hits and the selected entry. On the
 * history side, historySearchText prepares one text per entry, searchMatches turns these into
 * positions, and currentEntryIndex picks one of those positions. The positions hold only for the
 * list they were made from, so the lists must change together.
 */
#include "assistant_rules.h"

#include "l10n/app_localizations.h"
#include "services/base/text_utils.h"
#include "widgets/assistant_panel/answer_markup.h"

#include <algorithm>
#include <limits>

namespace lumaret {

namespace {

const QString kDot = QStringLiteral(" · ");

// Catalogue counts are ints; a conversation never comes near the limit, but a cast must not wrap.
int countArg(qsizetype n)
{
    return int(std::clamp<qsizetype>(n, 0, std::numeric_limits<int>::max()));
}

}  // namespace

QList<AssistantPreset> assistantPresets(const AppLocalizations &t)
{
    return {
        {t.assistantPresetSummary(), t.assistantPresetSummaryQuestion()},
        {t.assistantPresetDates(), t.assistantPresetDatesQuestion()},
        {t.assistantPresetAmounts(), t.assistantPresetAmountsQuestion()},
        {t.assistantPresetAppointments(), t.assistantPresetAppointmentsQuestion()},
        {t.assistantPresetStats(), t.assistantPresetStatsQuestion()},
        {t.assistantPresetTone(), t.assistantPresetToneQuestion()},
    };
}

QString assistantSubtitle(const QString &title, qsizetype rowsSent, qsizetype handedIn)
{
    const AppLocalizations &t = l10n::tr();
    // 300 rows sent of 500 handed in shows both numbers; 500 of 500 shows the one.
    const QString count = rowsSent < handedIn
                              ? t.assistantMessagesAnalyzedPartial(countArg(rowsSent), countArg(handedIn))
                              : t.assistantMessagesAnalyzed(countArg(rowsSent));
    return title + kDot + count;
}

QString assistantScope(qsizetype rowsSent, const QString &scopeExtra)
{
    const QString count = l10n::tr().assistantMessagesAnalyzed(countArg(rowsSent));
    return scopeExtra.isEmpty() ? count : count + kDot + scopeExtra;
}

CitedMessages citedOf(const QString &answer, const QHash<qint64, AiMessage> &byId)
{
    CitedMessages cited;
    // Neighbourhoods may overlap, but each id is one key: with messages 1 to 10 in the payload,
    // citing 5 and 6 keeps 3 to 8, once each. Ids that the payload lacks are skipped, and qint64
    // keeps n + 2 from overflowing.
    for (const int n : citedNumbers(answer)) {
        for (qint64 id = qint64(n) - 2; id <= qint64(n) + 2; ++id) {
            const auto found = byId.constFind(id);
            if (found != byId.constEnd())
                cited.insert(int(id), {found->datetime, found->text, found->direction});
        }
    }
    return cited;
}

QList<AiHistoryEntry> restoredEntries(const QList<AiHistoryEntry> &newestFirst, const QString &cat,
                                      const QString &convoKey)
{
    QList<AiHistoryEntry> out;
    // Nothing is sorted here: walking backwards gives oldest first only if the input really is
    // newest first.
    for (auto it = newestFirst.crbegin(); it != newestFirst.crend(); ++it) {
        if (it->cat == cat && it->convoKey == convoKey)
            out.append(*it);
    }
    return out;
}

AiHistoryEntry historyEntry(const AssistantTopic &topic, const QString &question,
                            const QString &answer, const QString &scope, CitedMessages cited,
                            qint64 nowMicros)
{
    AiHistoryEntry entry;
    entry.id = QString::number(nowMicros);
    entry.at = QDateTime::fromMSecsSinceEpoch(nowMicros / 1000);
    // Holds just the part below a millisecond, which `at` cannot: 1234567 becomes 1234 ms in `at`
    // and 567 here.
    entry.atMicros = int(nowMicros % 1000);
    entry.cat = topic.cat;
    entry.convoKey = topic.convoKey;
    entry.convoTitle = topic.title;
    entry.question = question;
    entry.answer = answer;
    entry.scope = scope;
    entry.cited = std::move(cited);
    return entry;
}

QString historySearchText(const AiHistoryEntry &entry)
{
    // The line breaks keep a one-line search from matching across the end of one field and the
    // start of the next.
    return (entry.convoTitle + u'\n' + entry.question + u'\n' + entry.answer).toLower();
}

QList<qsizetype> searchMatches(const QStringList &searchTexts, const QString &search)
{
    // Only the search is lowered here; the texts must already be in lower case or they will not
    // match.
    const QString q = trimText(search).toLower();
    QList<qsizetype> out;
    out.reserve(searchTexts.size());
    for (qsizetype i = 0; i < searchTexts.size(); ++i) {
        if (q.isEmpty() || searchTexts[i].contains(q))
            out.append(i);
    }
    return out;
}

qsizetype currentEntryIndex(const QList<AiHistoryEntry> &entries, const QList<qsizetype> &shown,
                            const std::optional<QString> &selected)
{
    if (shown.isEmpty())
        return -1;
    if (selected) {
        // The result indexes `shown`, not `entries`: with `shown` = {2, 5} and the id of
        // entries[5] selected, it is 1.
        for (qsizetype i = 0; i < shown.size(); ++i) {
            if (entries[shown[i]].id == *selected)
                return i;
        }
    }
    return 0;
}

std::optional<QString> keptSelection(const QList<AiHistoryEntry> &entries,
                                     const std::optional<QString> &selected)
{
    if (selected && std::any_of(entries.cbegin(), entries.cend(),
                                [&](const AiHistoryEntry &e) { return e.id == *selected; }))
        return selected;
    // Must come before first(), which needs a non-empty list.
    if (entries.isEmpty())
        return std::nullopt;
    return entries.first().id;
}

}  // namespace lumaret
