/*
 * Checks how a single AiHistoryEntry becomes JSON and is read back, working on bytes in memory.
 * Entries pass through toJson and fromJson directly, and the table of times sends its texts
 * through both and compares the "at" that comes out. fromJson answers with an optional, so a
 * refused entry shows as an empty result and not as an exception. Times that carry an offset are
 * turned into local time, so those checks depend on the process's time zone.
 */
#include "history_test_support.h"

#include "services/assistant/ai_history_entry.h"
#include "support/scoped_env.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace lumaret::test {
namespace {

// The "at" that an entry read from `json` writes back, or "" when no entry comes back.
QString atWrittenBack(const QByteArray &json)
{
    const std::optional<AiHistoryEntry> entry = AiHistoryEntry::fromJson(json);
    // A null QString compares equal to the "" that the table gives for a dropped entry.
    if (!entry)
        return QString();
    return QJsonDocument::fromJson(entry->toJson()).object().value(u"at").toString();
}

TEST(HistoryEntry, WritesEveryKeyInOrderWithNullForMissingValues)
{
    // The comparison is on bytes, so key order, the lack of blanks and unescaped UTF-8 are all
    // pinned. Citation 5 has no text and must still write the key, with null.
    const AiHistoryEntry e = makeEntry(QStringLiteral("Combien ?"), QStringLiteral("2024-03-05T14:07:09.123"));
    EXPECT_EQ(e.toJson(),
              QByteArray(R"({"id":"Combien ?","at":"2024-03-05T14:07:09.123","cat":"whatsapp",)"
                         R"("convoKey":"conv-1","convoTitle":"Alex Martin","question":"Combien ?",)"
                         R"("answer":"**Total** : 120 € [#4]","scope":"42 messages analysed",)"
                         R"("cited":{"4":{"datetime":"2024-03-05 14:07:09","text":"Loyer de mars",)"
                         R"("direction":"reçu"},"5":{"datetime":"2024-03-05 14:09:00","text":null,)"
                         R"("direction":"envoyé"}}})"));
}

TEST(HistoryEntry, RoundTripKeepsEveryField)
{
    const AiHistoryEntry e =
        makeEntry(QStringLiteral("q\n\"quoted\" \\ ✓"), QStringLiteral("2024-03-05T14:07:09.123"), 456);
    const std::optional<AiHistoryEntry> back = AiHistoryEntry::fromJson(e.toJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, e);
}

struct AtCase {
    const char *name;
    const char *zone;
    QByteArray json;
    QString written;  // "" when the entry is dropped
};

TEST(HistoryEntry, ReadsTheTimeOfAnswerInItsIsoForms)
{
    // Fractions come back with three digits, or six when the microseconds need them. Nanoseconds
    // are cut, not rounded: .123456789 gives .123456, not .123457. In Paris, 10:00 at -02:00 is
    // 12:00 UTC, hence 14:00 in July.
    const AtCase cases[] = {
        {"milliseconds", "UTC", R"({"at":"2024-03-05T14:07:09.123"})", "2024-03-05T14:07:09.123"},
        {"microseconds", "UTC", R"({"at":"2024-03-05T14:07:09.123456"})", "2024-03-05T14:07:09.123456"},
        {"microseconds of zero dropped", "UTC", R"({"at":"2024-03-05T14:07:09.120000"})",
         "2024-03-05T14:07:09.120"},
        {"nanoseconds cut to microseconds", "UTC", R"({"at":"2024-03-05T14:07:09.123456789"})",
         "2024-03-05T14:07:09.123456"},
        {"blank separator, no fraction", "UTC", R"({"at":"2024-03-05 14:07:09"})", "2024-03-05T14:07:09.000"},
        {"date only", "UTC", R"({"at":"2024-03-05"})", "2024-03-05T00:00:00.000"},
        {"UTC designator becomes local time", "Europe/Paris", R"({"at":"2024-03-05T13:07:09Z"})",
         "2024-03-05T14:07:09.000"},
        {"offset becomes local time in summer", "Europe/Paris", R"({"at":"2024-07-05T10:00:00-02:00"})",
         "2024-07-05T14:00:00.000"},
        {"local time kept as written", "Europe/Paris", R"({"at":"2024-03-31T03:30:00.500"})",
         "2024-03-31T03:30:00.500"},
        {"no such day", "UTC", R"({"at":"2024-02-30T10:00:00"})", ""},
        {"no such hour", "UTC", R"({"at":"2024-03-05T25:00:00"})", ""},
        {"not a date", "UTC", R"({"at":"yesterday"})", ""},
        {"a number", "UTC", R"({"at":20240305})", ""},
        {"missing", "UTC", R"({"id":"1"})", ""},
        {"null", "UTC", R"({"at":null})", ""},
    };
    for (const AtCase &c : cases) {
        // Declared inside the loop so that the row's zone covers both the parse and the write
        // back.
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(atWrittenBack(c.json), c.written) << c.name;
    }
}

TEST(HistoryEntry, ForgivesOddValuesButNotOddCitations)
{
    const std::optional<AiHistoryEntry> lenient = AiHistoryEntry::fromJson(
        R"({"id":1710000000000000,"at":"2024-03-05T14:07:09","convoTitle":null,"question":true,)"
        R"("answer":2.5,"cited":{"12":{"text":"hi","direction":7},"x":5,"-3":{}}})");
    ASSERT_TRUE(lenient);
    // A number of this size must keep its digits as text, without an exponent.
    EXPECT_EQ(lenient->id, QStringLiteral("1710000000000000"));
    EXPECT_EQ(lenient->cat, QStringLiteral("sms"));
    EXPECT_EQ(lenient->convoKey, QString());
    EXPECT_EQ(lenient->convoTitle, QString());
    EXPECT_EQ(lenient->question, QStringLiteral("true"));
    EXPECT_EQ(lenient->answer, QStringLiteral("2.5"));
    // The key "x" is no number, so its citation is skipped before its bad value 5 can cost the
    // entry. An empty object under "-3" is still a citation.
    EXPECT_EQ(lenient->cited.keys(), (QList<int>{-3, 12}));
    EXPECT_EQ(lenient->cited.value(12),
              (CitedMessage{std::nullopt, QStringLiteral("hi"), QStringLiteral("7")}));

    // Under a numeric key, a value that is not an object drops the whole entry, null included. A
    // null in place of the whole map is accepted, as the last check shows.
    const QByteArray dropped[] = {
        R"({"at":"2024-03-05T14:07:09","cited":[1,2]})",
        R"({"at":"2024-03-05T14:07:09","cited":"none"})",
        R"({"at":"2024-03-05T14:07:09","cited":{"3":"text"}})",
        R"({"at":"2024-03-05T14:07:09","cited":{"3":null}})",
        R"(["at","2024-03-05T14:07:09"])",
        R"({"at":"2024-03-05T14:07:09")",
    };
    for (const QByteArray &json : dropped)
        EXPECT_FALSE(AiHistoryEntry::fromJson(json)) << json.constData();
    EXPECT_TRUE(AiHistoryEntry::fromJson(R"({"at":"2024-03-05T14:07:09","cited":null})"));
}

}  // namespace
}  // namespace lumaret::test
