/*
 * Checks the plain functions behind the assistant's texts and lists: which messages an answer
 * cites, how captions count, which stored entries return for a conversation, and which entry the
 * history search and selection settle on. The tests open no window; they build small inputs with
 * excerpt() or entry() and compare the returned values. Lists of entries are written newest first,
 * and several results depend on that order.
 */
#include "widgets/assistant_panel/assistant_rules.h"
#include "widgets/ui/ui_test_support.h"

#include <gtest/gtest.h>

namespace lumaret::test {
namespace {

QHash<qint64, AiMessage> excerpt(qint64 first, qint64 last)
{
    // The text of each message is its own id and the direction follows its parity, so a looked-up
    // message can be recognised: id 6 gives "6" and "envoyé".
    QHash<qint64, AiMessage> byId;
    for (qint64 id = first; id <= last; ++id)
        byId.insert(id, {"2024-03-04 09:00:00", id % 2 ? "reçu" : "envoyé", "", "",
                         QString::number(id)});
    return byId;
}

TEST(AssistantRules, AnAnswerKeepsItsCitedMessagesWithTheirNeighbours)
{
    // An id keeps up to two messages on each side, cut at the ends of the excerpt: 7 gives 5 to 9,
    // 1 gives 1 to 3. Two ids in one bracket join their ranges. A number without brackets, or an
    // id not in the excerpt, keeps nothing.
    const struct {
        const char *answer;
        QList<int> kept;
    } cases[] = {
        {"Voir [#7]", {5, 6, 7, 8, 9}},
        {"Voir [#1]", {1, 2, 3}},
        {"Voir [#12]", {10, 11, 12}},
        {"[#2, #11] et **gras**", {1, 2, 3, 4, 9, 10, 11, 12}},
        {"#5 sans crochets, [#999]", {}},
    };
    const QHash<qint64, AiMessage> byId = excerpt(1, 12);
    for (const auto &c : cases) {
        const CitedMessages cited = citedOf(QString::fromUtf8(c.answer), byId);
        EXPECT_EQ(cited.keys(), c.kept) << c.answer;
    }
    const CitedMessage six = citedOf("[#6]", byId).value(6);
    EXPECT_EQ(six.text, "6");
    EXPECT_EQ(six.direction, "envoyé");
    EXPECT_EQ(six.datetime, "2024-03-04 09:00:00");
}

TEST(AssistantRules, CaptionsCountTheRowsSent)
{
    ScopedLanguage english(QStringLiteral("en"));
    EXPECT_EQ(assistantSubtitle("Jean", 9000, 12000),
              "Jean · 9,000 messages analyzed (the most recent of 12,000)");
    EXPECT_EQ(assistantSubtitle("Jean", 1, 1), "Jean · 1 message analyzed");
    EXPECT_EQ(assistantScope(9000, "search “loyer”"), "9,000 messages analyzed · search “loyer”");
    EXPECT_EQ(assistantScope(3, ""), "3 messages analyzed");
    EXPECT_EQ(assistantPresets(l10n::tr()).size(), 6);
}

AiHistoryEntry entry(const char *id, const char *cat, const char *key, const char *answer = "")
{
    AiHistoryEntry e;
    e.id = id;
    e.cat = cat;
    e.convoKey = key;
    e.convoTitle = QStringLiteral("Agence");
    e.answer = answer;
    return e;
}

QStringList ids(const QList<AiHistoryEntry> &entries)
{
    QStringList out;
    for (const AiHistoryEntry &e : entries)
        out << e.id;
    return out;
}

TEST(AssistantRules, EntriesOfAConversationAreRestoredOldestFirst)
{
    const QList<AiHistoryEntry> newestFirst = {entry("4", "sms", "k"), entry("3", "whatsapp", "k"),
                                               entry("2", "sms", "other"), entry("1", "sms", "k")};
    // Category and key must both match: "3" shares only the key and "2" only the category. The two
    // left, 4 then 1, come back reversed.
    EXPECT_EQ(ids(restoredEntries(newestFirst, "sms", "k")), QStringList({"1", "4"}));
    EXPECT_TRUE(restoredEntries(newestFirst, "whatsapp", "other").isEmpty());
}

TEST(AssistantRules, TheHistorySearchAndSelection)
{
    const QList<AiHistoryEntry> all = {entry("3", "sms", "k", "Loyer de mars"),
                                       entry("2", "sms", "k", "Rien"), entry("1", "sms", "k", "x")};
    QStringList texts;
    for (const AiHistoryEntry &e : all)
        texts << historySearchText(e);
    const auto found = [&](const QString &search) {
        QStringList out;
        for (const qsizetype i : searchMatches(texts, search))
            out << all[i].id;
        return out;
    };
    // Case and outer spaces do not count. "AGENCE" finds the title that entry() gives to every
    // entry, and a lone no-break space acts as an empty search.
    EXPECT_EQ(found(" loyer "), QStringList({"3"}));
    EXPECT_EQ(found("AGENCE"), QStringList({"3", "2", "1"}));
    EXPECT_EQ(found("\u00A0"), QStringList({"3", "2", "1"}));
    EXPECT_TRUE(found("introuvable").isEmpty());
    // An id that is not found falls back to 0, and an empty list of shown entries gives -1.
    EXPECT_EQ(currentEntryIndex(all, {0, 1, 2}, QString("2")), 1);
    EXPECT_EQ(currentEntryIndex(all, {2, 1}, QString("2")), 1);
    EXPECT_EQ(currentEntryIndex(all, {0, 1, 2}, QString("9")), 0);
    EXPECT_EQ(currentEntryIndex(all, {}, QString("2")), -1);
    EXPECT_EQ(keptSelection(all, QString("2")), "2");
    EXPECT_EQ(keptSelection(all, QString("9")), "3");
    EXPECT_EQ(keptSelection({}, QString("9")), std::nullopt);
}

}  // namespace
}  // namespace lumaret::test
