/*
 * Follows a selection file from disk to result: readSelectionFile hands over the bytes,
 * readSelection turns them into entries, matchSelection ties these to the messages of a prepared
 * payload, and selectionResultJson reports what was found. The fixture holds two small
 * conversations for the matching rules. The other tests work at the limits, with large selections,
 * malformed JSON, overlong numbers, too many values and paths that are no regular file. Refusals
 * of content or size come as SelectionError, those of the kind of file as FileSystemError.
 */
#include "services/base/fs_error.h"
#include "services/base/regular_file.h"
#include "services/base/bounded_json.h"
#include "services/evidence/evidence_selection.h"
#include "support/json_numbers.h"
#include "support/peak_memory.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QFile>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

namespace lumaret {
namespace {

AiMessage message(const char *when, const char *text, const char *direction = "reçu")
{
    AiMessage m;
    m.datetime = QString::fromLatin1(when);
    m.text = QString::fromUtf8(text);
    m.direction = QString::fromUtf8(direction);
    return m;
}

class SelectionMatching : public ::testing::Test {
protected:
    // The WhatsApp message falls between two SMS of the same minute, so the ids in time order are
    // 1 and 3 for those SMS, 2 for WhatsApp and 4 for the one at 10:15. Expected ids below depend
    // on these seconds.
    QList<EvidenceSource> chosen = {
        {QStringLiteral("sms"), QStringLiteral("+33600000001"), QStringLiteral("Paul"),
         {message("2024-03-04 09:00:10", "Tu viens demain ?"),
          message("2024-03-04 09:00:40", "Réponds", "envoyé"),
          message("2024-03-04 10:15:00", "L’ÉCOLE a appelé")}},
        {QStringLiteral("whatsapp"), QStringLiteral("chat@s"), QStringLiteral("Paul"),
         {message("2024-03-04 09:00:20", "whatsapp message")}},
    };
    // Members are initialised in the order they are declared, so this must stay below chosen. The
    // refs in it are positions in chosen, which must not be reordered afterwards.
    PreparedEvidence prepared = prepareEvidence(chosen, EvidencePeriod{});

    SelectionMatch run(const char *json)
    {
        return matchSelection(readSelection(QByteArray(json)), prepared, chosen);
    }
    AiMessage messageOf(qint64 id) const
    {
        const EvidenceRef r = prepared.byId.value(id);
        return chosen[r.source].messages[r.message];
    }
};

TEST_F(SelectionMatching, EntriesTakeDistinctMessagesOfTheirMinute)
{
    // In the first row the three entries write the same minute in three ways, with a T, with a
    // space and with seconds. The SMS conversation has two messages in that minute, so the third
    // entry finds none left. The last row lists 10:15 first, yet the items come out by date.
    const struct {
        const char *name;
        const char *json;
        QStringList found;  // message texts, in item order
        int unfound;
    } cases[] = {
        {"two entries for one minute take two messages, a third is unfound",
         R"([{"at":"2024-03-04T09:00","cat":"sms"},{"at":"2024-03-04 09:00","cat":"sms"},
             {"at":"2024-03-04T09:00:00","cat":"sms"}])",
         {QStringLiteral("Tu viens demain ?"), QStringLiteral("Réponds")}, 1},
        {"white space, case and accents are folded",
         R"([{"at":"2024-03-04T09:00","cat":"sms","match":"  Tu  viens  "},
             {"at":"2024-03-04T10:15","cat":"sms","match":"l'ecole"}])",
         {QStringLiteral("Tu viens demain ?"), QString::fromUtf8("L’ÉCOLE a appelé")}, 0},
        {"the category must match",
         R"([{"at":"2024-03-04T09:00","cat":"whatsapp"},{"at":"2024-03-04T09:00","cat":"x"}])",
         {QStringLiteral("whatsapp message")}, 1},
        {"a text that is not there", R"([{"at":"2024-03-04T09:00","cat":"sms","match":"absent"}])",
         {}, 1},
        {"items are sorted by date",
         R"([{"at":"2024-03-04T10:15","cat":"sms"},{"at":"2024-03-04T09:00","cat":"sms"}])",
         {QStringLiteral("Tu viens demain ?"), QString::fromUtf8("L’ÉCOLE a appelé")}, 0},
    };
    for (const auto &c : cases) {
        const SelectionMatch match = run(c.json);
        QStringList texts;
        for (const EvidenceItem &item : match.items)
            texts.append(messageOf(item.id).text);
        EXPECT_EQ(texts, c.found) << c.name;
        EXPECT_EQ(match.unfound.size(), c.unfound) << c.name;
    }
}

TEST_F(SelectionMatching, KeepFalseGivesAnUncheckedItemOfStrengthTwo)
{
    const SelectionMatch match =
        run(R"([{"at":"2024-03-04T09:00","cat":"sms","theme":"Menaces","why":"ton","keep":false},
                {"at":"2024-03-04T09:00","cat":"sms","keep":"no"}])");
    ASSERT_EQ(match.items.size(), 2);
    // The second item has id 3, because id 2 is the WhatsApp message and the entry asks for sms.
    // Its keep is the text "no", not the value false, so it counts as kept: strength 3 and
    // checked.
    EXPECT_EQ(match.items[0], (EvidenceItem{1, QStringLiteral("Menaces"), QStringLiteral("ton"), 2, false}));
    EXPECT_EQ(match.items[1], (EvidenceItem{3, QString(), QString(), 3, true}));
}

TEST_F(SelectionMatching, ResultFileCountsAndKeepsUnfoundObjectsAsRead)
{
    const SelectionMatch match = run(
        R"([{"at":"2024-03-04T09:00","cat":"sms"},{"zeta":1,"at":"2030-01-01T00:00","cat":"sms","extra":[1,2]}])");
    const QByteArray bytes = selectionResultJson(match);
    EXPECT_TRUE(bytes.startsWith("{\n  \"trouves\": 1,\n  \"introuvables\": ["));
    const auto result = nlohmann::ordered_json::parse(bytes.toStdString());
    ASSERT_EQ(result["introuvables"].size(), 1u);
    // zeta comes last in the alphabet but was written first, so finding it first shows that the
    // keys were not sorted on the way.
    EXPECT_EQ(result["introuvables"][0].begin().key(), "zeta");
    EXPECT_EQ(result["introuvables"][0]["extra"], nlohmann::ordered_json::array({1, 2}));
}

// Ten thousand entries against five thousand messages: each entry looks only at its own minute,
// and the entries of a minute take its messages in payload order.
TEST(SelectionFile, ALargeSelectionMatchesEachEntryInItsMinute)
{
    QList<AiMessage> messages;
    for (int i = 0; i < 5000; ++i) {
        // Steps of 20 seconds put three messages in a minute: 0 to 2 at 08:00, 3 to 5 at 08:01.
        // The 5000 messages last almost 28 hours and so run into the next day.
        const QDateTime at = QDateTime(QDate(2024, 1, 1), QTime(8, 0)).addSecs(qint64(i) * 20);
        messages.append(message(qPrintable(at.toString("yyyy-MM-dd HH:mm:ss")),
                                qPrintable(QStringLiteral("message %1").arg(i))));
    }
    const QList<EvidenceSource> chosen = {
        {QStringLiteral("sms"), QStringLiteral("+33600000001"), QStringLiteral("Paul"), messages}};
    const PreparedEvidence prepared = prepareEvidence(chosen, EvidencePeriod{});
    QByteArray json = "[";
    for (int i = 0; i < 10000; ++i) {
        // Every message's minute twice: its own text, then a text no message has.
        const QDateTime at = QDateTime(QDate(2024, 1, 1), QTime(8, 0)).addSecs(qint64(i / 2) * 20);
        // The time is cut to the minute, so the text has to pick among three messages. "message 1"
        // is also the beginning of "message 10", but that one is three minutes later, so no entry
        // can take a wrong message.
        json += QStringLiteral(R"(%1{"at":"%2","cat":"sms","match":"%3"})")
                    .arg(i ? "," : "", at.toString("yyyy-MM-ddTHH:mm"),
                         i % 2 ? QStringLiteral("absent") : QStringLiteral("message %1").arg(i / 2))
                    .toUtf8();
    }
    json += "]";
    const SelectionMatch match = matchSelection(readSelection(json), prepared, chosen);
    ASSERT_EQ(match.items.size(), 5000);
    EXPECT_EQ(match.unfound.size(), 5000);
    for (int i : {0, 1, 2, 4999}) {
        const EvidenceRef r = prepared.byId.value(match.items[i].id);
        EXPECT_EQ(chosen[r.source].messages[r.message].text, QStringLiteral("message %1").arg(i));
    }
}

TEST(SelectionFile, UnusableFilesAreRefused)
{
    // The top level must be an array of objects, and an entry needs a readable time. One bad entry
    // refuses the whole file, even after a good one. The last string holds a byte that is not
    // valid UTF-8.
    const char *bad[] = {"", "not json", "{\"at\":\"2024-03-04T09:00\"}", "[1]",
                         R"([{"at":"2024-03-04T09:00","cat":"sms"},{"at":"yesterday"}])",
                         R"([{"cat":"sms"}])", "[\"\xff\"]"};
    for (const char *json : bad)
        EXPECT_THROW(readSelection(QByteArray(json)), SelectionError) << json;
    EXPECT_TRUE(readSelection("[]").isEmpty());
    // An entry kept as read for the result file is never printed from an unbounded depth.
    const QByteArray deep = R"([{"at":"2024-03-04T09:00","cat":"sms","extra":)" +
                            QByteArray(200000, '[') + QByteArray(200000, ']') + "}]";
    // The brackets are balanced and the entry is otherwise good, so the depth alone is what gets
    // it refused.
    EXPECT_THROW(readSelection(deep), SelectionError);
}

// A number longer than any real value makes the file unreadable wherever it stands, before it is
// read whole; the longest real numbers are read, and kept as read for the result file.
TEST(SelectionFile, ANumberLongerThanAnyRealValueIsRefused)
{
    // The percent sign marks where the number goes: once in a member that is used, once deep
    // inside one that is merely carried along.
    const QList<QByteArray> places = {
        R"([{"at":"2024-03-04T09:00","cat":"sms","keep":%}])",
        R"([{"at":"2024-03-04T09:00","cat":"sms","extra":{"n":[1,%]}}])",
    };
    for (const QByteArray &place : places) {
        SCOPED_TRACE(place.toStdString());
        for (const test::JsonNumber &number : test::overlongJsonNumbers())
            EXPECT_THROW(readSelection(QByteArray(place).replace('%', number.text)), SelectionError)
                << number.name;
        for (const test::JsonNumber &number : test::longRealJsonNumbers()) {
            const QList<SelectionEntry> entries =
                readSelection(QByteArray(place).replace('%', number.text));
            ASSERT_EQ(entries.size(), 1) << number.name;
            // A number is not the value false, so the first place gives a kept entry; in the
            // second, keep is absent and the default is the same.
            EXPECT_TRUE(entries[0].keep) << number.name;
            EXPECT_FALSE(parseBoundedJson(entries[0].original).is_discarded()) << number.name;
        }
    }
}

// A file within the size bound but of millions of tiny values is refused as too many entries
// before it is built: its read stays within a few tens of megabytes.
TEST(SelectionFile, MillionsOfTinyValuesAreRefusedBeforeTheyAreBuilt)
{
    const struct {
        const char *name;
        QByteArray piece;
    } cases[] = {
        {"empty objects", "{},"},
        {"zeros in one entry", "0,"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray head = c.piece == "0," ? R"([{"at":"2024-03-04T09:00","x":[)" : "[";
        const QByteArray tail = c.piece == "0," ? "0]}]" : "{}]";
        // Fills the file up to the size bound: the bytes left after head and tail, divided by the
        // piece and rounded down, so the total cannot exceed the bound and the size check is not
        // what refuses it.
        const qsizetype count = (kMaxSelectionBytes - head.size() - tail.size()) / c.piece.size();
        const QByteArray bytes = head + c.piece.repeated(count) + tail;
        ASSERT_LE(bytes.size(), kMaxSelectionBytes);
        // Taken after the bytes are built, so the difference measured below leaves out the input
        // itself and shows how far reading it raises the peak.
        const long before = test::peakResidentKiB();
        // A plain try block, as EXPECT_THROW would not give access to the limit that was hit.
        try {
            readSelection(bytes);
            ADD_FAILURE() << "read";
        } catch (const SelectionError &e) {
            EXPECT_EQ(e.limit(), SelectionError::Limit::Entries);
        }
        EXPECT_LT(test::peakResidentKiB() - before, 60 * 1024);
    }
    // A full selection of ordinary entries, with a few members more, is well within.
    QByteArray full = "[";
    for (int i = 0; i < kMaxSelectionEntries; ++i)
        full += QByteArray(i ? "," : "") +
                R"({"at":"2024-03-04T09:00","cat":"sms","match":"loyer","theme":"Argent","why":"montant","keep":false,"note":[1,2,3]})";
    EXPECT_EQ(readSelection(full + "]").size(), kMaxSelectionEntries);
}

// The file is named by the user, so a link to it is followed; but only a regular file is read:
// a pipe is never waited on and a device never read without end.
TEST(SelectionFile, OnlyARegularFileIsRead)
{
    test::TempDir tmp;
    const QString real = tmp.write("selection.json", "[]");
    ASSERT_TRUE(QFile::link(real, tmp.path("link.json")));
    EXPECT_EQ(readSelectionFile(tmp.path("link.json")), QByteArray("[]"));

    // Opening a pipe for reading normally blocks until a writer comes, and this one has none, so a
    // reader that opened it that way would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(tmp.path("pipe.json")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), tmp.path("zero.json")));
    for (const char *name : {"pipe.json", "zero.json"}) {
        SCOPED_TRACE(name);
        try {
            readSelectionFile(tmp.path(QString::fromLatin1(name)));
            ADD_FAILURE() << "read";
        } catch (const FileSystemError &e) {
            EXPECT_EQ(e.message(), notRegularFileText());
        }
    }
    // One byte over the bound. The first check showed that this function returns bytes without
    // parsing them, so the size is the reason here, not the blanks.
    tmp.write("big.json", QByteArray(kMaxSelectionBytes + 1, ' '));
    EXPECT_THROW(readSelectionFile(tmp.path("big.json")), SelectionError);
}

}  // namespace
}  // namespace lumaret
