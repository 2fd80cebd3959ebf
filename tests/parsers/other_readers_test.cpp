/*
 * Writes call, contact, calendar, Safari, note and photo databases into fixture backups and checks
 * what the readers return for ordinary, odd and damaged rows. Note bodies are tested at three
 * levels: NoteTextSeek and noteStoreText locate the text inside a message, _extractBody and
 * _noteBody turn a blob into shown text, and parseNotes applies its limits across a whole store.
 * Two limits recur, the 2,000 UTF-16 units a body may show and the budget of inflated bytes that
 * notes padded before their text share. parseNotes returns the latest modification first, so tests
 * date their notes kT, kT - 1 and so on to compare rows by index.
 */
#include "parsers/note_store.h"
#include "parsers/other_readers.h"
#include "reader_backup.h"
#include "services/backup/manifest.h"
#include "services/base/text_utils.h"
#include "services/base/utf8.h"
#include "support/fixture_backup.h"
#include "support/gzip_bytes.h"
#include "support/note_store_bytes.h"
#include "support/phone_databases.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QRegularExpression>


using namespace lumaret;
using namespace lumaret::test;

namespace {

// The last second of a leap day, in UTC: a wrong day count or a shift of time zone would change
// the date expected below.
const double kT = appleSeconds(QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59), Qt::UTC));


}  // namespace

// Durations are minutes and seconds without hours: 3725 s is 62 × 60 + 5, hence "62:05".
TEST(CallsReader, DirectionsDurationsAndAddresses)
{
    ReaderBackup b;
    PhoneDb db(schema::calls);
    const QStringList cols = {"ZDATE", "ZDURATION", "ZORIGINATED", "ZANSWERED", "ZADDRESS"};
    db.insert("ZCALLRECORD", cols, {kT, 3725, 1, 1, "+33 6 12 34 56 78"});
    // The fraction is cut, not rounded, so 59.9 gives "0:59". The address is stored as a blob with
    // a trailing space and must still read as trimmed text.
    db.insert("ZCALLRECORD", cols, {kT + 1, 59.9, 0, 1, QByteArray("0612345678 ")});
    // The flag is the text "0" and the answered column is NULL: the call counts as missed. A NULL
    // duration is "0:00", whereas the unreadable "abc" in the next row gives an empty string.
    db.insert("ZCALLRECORD", cols, {kT + 2, QVariant(), "0", QVariant(), QVariant()});
    db.insert("ZCALLRECORD", cols, {kT + 3, "abc", QVariant(), 0, " 112 "});
    db.addTo(b.fixture, "HomeDomain", "Library/CallHistoryDB/CallHistory.storedata");

    const auto rows = b.read(parseCalls);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].direction, "sortant");
    EXPECT_EQ(rows[0].duration, "62:05");
    EXPECT_EQ(rows[0].datetime.text(), "2024-02-29 23:59:59");
    EXPECT_EQ(rows[1].direction, "entrant");
    EXPECT_EQ(rows[1].duration, "0:59");
    EXPECT_EQ(rows[1].number, "0612345678");
    EXPECT_EQ(rows[2].direction, "manqué");
    EXPECT_EQ(rows[2].duration, "0:00");
    EXPECT_EQ(rows[2].number, "");
    EXPECT_EQ(rows[3].duration, "");
    EXPECT_EQ(rows[3].number, "112");
}

TEST(CallsReader, FoundOutsideItsUsualPlace)
{
    ReaderBackup b;
    PhoneDb db(schema::calls);
    db.insert("ZCALLRECORD", {"ZDATE", "ZDURATION", "ZORIGINATED", "ZANSWERED", "ZADDRESS"}, {kT, 5, 0, 0, "1"});
    // Both the domain and the folder differ from those of the previous test; the file name is the
    // part that stays the same.
    db.addTo(b.fixture, "WirelessDomain", "Library/CallHistory/CallHistory.storedata");
    EXPECT_EQ(b.read(parseCalls).size(), 1);
}

TEST(Formatters, DurationsAndNames)
{
    EXPECT_EQ(_fmtDuration(QVariant()), "0:00");
    EXPECT_EQ(_fmtDuration(QVariant(qint64(65))), "1:05");
    // A number stored as text is parsed, then cut to whole seconds: 125.7 becomes 125, which is 2
    // × 60 + 5.
    EXPECT_EQ(_fmtDuration(QVariant(QString("125.7"))), "2:05");
    EXPECT_EQ(_fmtDuration(QVariant(-65.0)), "-1:55");
    // NaN has no minutes or seconds to show, so it gives an empty string, unlike NULL, which
    // counts as zero.
    EXPECT_EQ(_fmtDuration(QVariant(std::numeric_limits<double>::quiet_NaN())), "");
    // The organization is used when neither name part has text; here the first name alone is
    // enough to leave "ACME" out.
    EXPECT_EQ(_fullName("Ana", QVariant(), "ACME"), "Ana");
    EXPECT_EQ(_fullName(QVariant(), "", " ACME "), "ACME");
    EXPECT_EQ(_fullName(QVariant(), QVariant(), QVariant()), "(sans nom)");
    EXPECT_EQ(_fullName("Ana", "Silva", QVariant()), "Ana Silva");
}

TEST(ContactsReader, NamesAndDistinctNumbers)
{
    ReaderBackup b;
    PhoneDb db(schema::contacts);
    db.insert("ABPerson", {"ROWID", "First", "Last", "Organization"}, {1, "Zoe", "Adams", QVariant()});
    db.insert("ABPerson", {"ROWID", "First", "Last", "Organization"}, {2, QVariant(), QVariant(), "Garage Lopez"});
    db.insert("ABPerson", {"ROWID", "First", "Last", "Organization"}, {3, "Bob", "Young", QVariant()});
    const QStringList mv = {"record_id", "property", "value"};
    db.insert("ABMultiValue", mv, {1, 3, "+1 555 0100"});
    // This differs from the number before it by outer spaces alone, so after trimming it is a
    // duplicate and must not be listed twice.
    db.insert("ABMultiValue", mv, {1, 3, " +1 555 0100 "});
    db.insert("ABMultiValue", mv, {1, 4, "zoe@example.org"});
    db.insert("ABMultiValue", mv, {1, 3, "+1 555 0199"});
    // Property 3 values go to the phones and property 4 values to the emails; this one, under 5,
    // must appear in neither.
    db.insert("ABMultiValue", mv, {1, 5, "https://example.org"});
    db.addTo(b.fixture, "HomeDomain", "Library/AddressBook/AddressBook.sqlitedb");

    const auto rows = b.read(parseContacts);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].name, "Garage Lopez");  // NULL last names sort first
    EXPECT_EQ(rows[1].name, "Zoe Adams");
    EXPECT_EQ(rows[1].phones, "+1 555 0100, +1 555 0199");
    EXPECT_EQ(rows[1].emails, "zoe@example.org");
    EXPECT_EQ(rows[2].phones, "");
}

TEST(CalendarAndSafari, DropUntitledAndAddresslessRows)
{
    ReaderBackup b;
    PhoneDb cal(schema::calendar);
    cal.insert("Calendar", {"ROWID", "title"}, {1, " Work "});
    cal.insert("CalendarItem", {"summary", "start_date", "calendar_id"}, {"Standup", kT, 1});
    // A blank title drops the event even though its date and calendar are valid.
    cal.insert("CalendarItem", {"summary", "start_date", "calendar_id"}, {"  ", kT + 60, 1});
    cal.addTo(b.fixture, "HomeDomain", "Library/Calendar/Calendar.sqlitedb");
    PhoneDb safari(schema::safari);
    const QStringList items = {"id", "url", "visit_count", "daily_visit_counts",
                               "should_recompute_derived_visit_counts", "visit_count_score"};
    safari.insert("history_items", items, {1, "https://example.org/", 1, QByteArray(""), 0, 0});
    safari.insert("history_items", items, {2, " ", 1, QByteArray(""), 0, 0});
    // A NULL title keeps the visit, with an empty title: the address decides whether a visit is
    // kept.
    safari.insert("history_visits", {"history_item", "visit_time", "title"}, {1, kT, QVariant()});
    safari.insert("history_visits", {"history_item", "visit_time", "title"}, {2, kT + 1, "blank"});
    // No history item has id 99, so this visit has no address and is dropped like the blank one.
    safari.insert("history_visits", {"history_item", "visit_time", "title"}, {99, kT + 2, "gone"});
    safari.addTo(b.fixture, "HomeDomain", "Library/Safari/History.db");

    const auto events = b.read(parseCalendar);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].title, "Standup");
    EXPECT_EQ(events[0].location, "");
    EXPECT_EQ(events[0].calendar, "Work");
    const auto visits = b.read(parseSafari);
    ASSERT_EQ(visits.size(), 1);
    EXPECT_EQ(visits[0].url, "https://example.org/");
    EXPECT_EQ(visits[0].title, "");
}

TEST(SafariReader, OlderPhonesKeepHistoryInTheSafariGroup)
{
    ReaderBackup b;
    PhoneDb safari(schema::safari);
    safari.insert("history_items", {"id", "url", "visit_count", "daily_visit_counts",
                                    "should_recompute_derived_visit_counts", "visit_count_score"},
                  {1, "https://old.example/", 1, QByteArray(""), 0, 0});
    safari.insert("history_visits", {"history_item", "visit_time"}, {1, kT});
    // The relative path is the one used in the previous test; the domain alone differs, and the
    // reader must look there as well.
    safari.addTo(b.fixture, "AppDomainGroup-group.com.apple.safari", "Library/Safari/History.db");
    EXPECT_EQ(b.read(parseSafari).size(), 1);
}

TEST(NotesReader, BodiesTitlesAndGzip)
{
    ReaderBackup b;
    PhoneDb db(schema::notes);
    const QStringList n = {"Z_PK", "ZTITLE1", "ZMODIFICATIONDATE1", "ZCREATIONDATE1"};
    const QStringList d = {"ZNOTE", "ZDATA"};
    // This note has no row in ZICNOTEDATA: it must still be listed, with an empty body.
    db.insert("ZICCLOUDSYNCINGOBJECT", n, {1, "Title only", kT, kT});
    db.insert("ZICCLOUDSYNCINGOBJECT", n, {2, "Zipped", kT - 10, kT - 20});
    // The two control characters become spaces and join the newlines and the tab in one run of
    // white space, which folds to a single space: "line one line two".
    db.insert("ZICNOTEDATA", d, {2, gzipBytes("line one\x01\x02\n\n\n\tline two")});
    db.insert("ZICCLOUDSYNCINGOBJECT", n, {3, QVariant(), QVariant(), kT - 30});
    db.insert("ZICNOTEDATA", d, {3, QByteArray(5000, 'x')});
    db.insert("ZICCLOUDSYNCINGOBJECT", n, {4, " ", kT - 40, kT - 40});
    // Control characters and a space leave no text, and the title is blank, so nothing remains to
    // show and the note is dropped.
    db.insert("ZICNOTEDATA", d, {4, QByteArray("\x01\x02 ")});
    db.addTo(b.fixture, "AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite");

    const auto rows = b.read(parseNotes);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].title, "Title only");
    EXPECT_EQ(rows[0].body, "");
    EXPECT_EQ(rows[1].body, "line one line two");
    EXPECT_EQ(rows[2].title, "(sans titre)");  // NULL modification dates sort last
    EXPECT_EQ(rows[2].body.size(), 2000);
    EXPECT_FALSE(rows[2].datetime.isEmpty());  // the creation date stands in
}

TEST(NotesReader, StoredNoteMessagesShowTheNoteText)
{
    // U+FFFC holds the place of an attachment in a note's text and must not reach the shown body.
    const QString obj(QChar(0xFFFC));
    const QString multiByte = QString::fromUtf8("Été à Kyōto 🙂 日本語\nfin");
    const QByteArray plain = noteStoreMessage(QStringLiteral("Courses\nPain, lait"));
    // The bytes removed lie after the text field, so the text is still complete although the
    // message around it is not.
    QByteArray truncated = plain;
    truncated.chop(5);
    // The note's text claims 200 bytes, the message holds 9.
    const QByteArray pastTheEnd =
        pbVarintField(1, 0) +
        pbBytesField(2, pbVarintField(2, 0) +
                            pbBytesField(3, pbVarint(2 << 3 | 2) + pbVarint(200) + "only this"));
    // 700 × 4 = 2,800 characters, cut to 2,000. The cut leaves 500 words and keeps the space after
    // the last one, since trimming comes before cutting.
    QByteArray longText;
    for (int i = 0; i < 700; ++i)
        longText += "mot ";
    struct Case {
        const char *name;
        QByteArray data;
        QString expected;
    };
    // White space follows one rule throughout: a lone newline is kept, a longer run becomes one
    // space. Dropping the attachment from "Photo\n", U+FFFC, "\nfin " leaves two newlines side by
    // side, hence "Photo fin", while "Courses\nPain, lait" keeps its line break.
    const Case cases[] = {
        {"plain text", gzipBytes(plain), QStringLiteral("Courses\nPain, lait")},
        {"attachments dropped",
         noteStoreData(QStringLiteral("Photo\n") + obj + QStringLiteral("\nfin ") + obj,
                       {{6, 1, {}, {}},
                        {1, 0, QStringLiteral("A1B2"), QStringLiteral("public.jpeg")},
                        {6, 0, {}, {}},
                        {1, 0, QStringLiteral("C3D4"), QStringLiteral("com.apple.paper")}}),
         QStringLiteral("Photo fin")},
        {"several attribute runs",
         noteStoreData(QStringLiteral("Titre\nUn\nDeux\n"),
                       {{6, 1, {}, {}}, {3, 103, {}, {}}, {5, 103, {}, {}}}),
         QStringLiteral("Titre\nUn\nDeux")},
        {"multi-byte text", noteStoreData(multiByte), multiByte},
        {"only attachments", noteStoreData(obj + obj), QString()},
        {"cut at 2000 units", noteStoreData(QString::fromLatin1(longText)),
         QString::fromLatin1(longText.left(2000))},
        {"a message cut after its text shows the text", gzipBytes(truncated),
         QStringLiteral("Courses\nPain, lait")},
        // Its bytes, not being UTF-8, are not shown as if they were words.
        {"a length past its message's end is no note", gzipBytes(pastTheEnd), QString()},
        {"an uncompressed message reads as before", plain, _extractBody(plain)},
        {"plain gzip text reads as before", gzipBytes("a\x01\x02  b"), QStringLiteral("a b")},
        {"not a blob", QByteArray(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(_noteBody(c.data), c.expected);
    }
    // NULL gives the same empty body as an empty blob.
    EXPECT_EQ(_noteBody(QVariant()), QString());
}

TEST(NotesReader, LockedNotesKeepTheirTitleAndShowNoBody)
{
    ReaderBackup b;
    PhoneDb db(schema::notes);
    const QStringList n = {"Z_PK", "ZTITLE1", "ZMODIFICATIONDATE1", "ZCREATIONDATE1",
                           "ZISPASSWORDPROTECTED"};
    const QStringList d = {"ZNOTE", "ZDATA"};
    db.insert("ZICCLOUDSYNCINGOBJECT", n, {1, "Shared note", kT, kT, 0});
    db.insert("ZICNOTEDATA", d, {1, noteStoreData(QStringLiteral("Shared note\nMy words"))});
    // The flag in the last column marks this note and the next as locked. Their data is not note
    // text, so they must show an empty body rather than decoded bytes, and keep the titles by
    // which they can be recognized.
    db.insert("ZICCLOUDSYNCINGOBJECT", n, {2, "Codes", kT - 10, kT - 10, 1});
    db.insert("ZICNOTEDATA", d, {2, QByteArray("bplist00\xD4\x01\x02X$versionY$archiver")});
    db.insert("ZICCLOUDSYNCINGOBJECT", n, {3, "Bank", kT - 20, kT - 20, 1});
    db.insert("ZICNOTEDATA", d, {3, QByteArray("\x8E\x11\xA0\x07\xF3\x5C\x01\x99", 8)});
    // Neither title nor text: dropped.
    db.insert("ZICCLOUDSYNCINGOBJECT", n, {4, QVariant(), kT - 30, kT - 30, 0});
    // The attachment mark is dropped and the rest is white space, so this data holds no text even
    // though it is a valid message.
    db.insert("ZICNOTEDATA", d, {4, noteStoreData(QString(QChar(0xFFFC)) + "\n ")});
    db.addTo(b.fixture, "AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite");

    const auto rows = b.read(parseNotes);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].body, "Shared note\nMy words");
    EXPECT_EQ(rows[1].title, "Codes");
    EXPECT_EQ(rows[1].body, "");
    EXPECT_EQ(rows[2].title, "Bank");
    EXPECT_EQ(rows[2].body, "");
}

TEST(NotesReader, AStoreWithoutTheLockFlagIsStillRead)
{
    ReaderBackup b;
    // These tables have no ZISPASSWORDPROTECTED column. SQLite refuses a query that names a
    // missing column, so the reader has to cope with its absence instead of losing the notes.
    PhoneDb db(R"(
CREATE TABLE ZICCLOUDSYNCINGOBJECT (Z_PK INTEGER PRIMARY KEY, ZCREATIONDATE1 TIMESTAMP,
  ZMODIFICATIONDATE1 TIMESTAMP, ZTITLE1 VARCHAR);
CREATE TABLE ZICNOTEDATA (Z_PK INTEGER PRIMARY KEY, ZNOTE INTEGER, ZDATA BLOB);
)");
    db.insert("ZICCLOUDSYNCINGOBJECT", {"Z_PK", "ZTITLE1", "ZMODIFICATIONDATE1"}, {1, "Old", kT});
    db.insert("ZICNOTEDATA", {"ZNOTE", "ZDATA"}, {1, noteStoreData(QStringLiteral("Old text"))});
    db.addTo(b.fixture, "AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite");
    const auto rows = b.read(parseNotes);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].body, "Old text");
}

TEST(NotesReader, MalformedUtf8GivesOneReplacementPerMalformedSequence)
{
    const QString r = QString(QChar::ReplacementCharacter);
    // 1,998 units leave room for exactly two more before the cut: the replacement of the broken
    // sequence and "y", so "z" falls outside.
    const QString x1998(1998, QLatin1Char('x'));
    struct Case {
        const char *name;
        QByteArray body;
        QString expected;
    };
    // A sequence that starts well and breaks off gives one replacement, whatever its length, while
    // a byte that cannot belong to any sequence gives one of its own: the five overlong and
    // surrogate bytes give five. The literals are split before "b" because a hexadecimal escape
    // takes in every hex digit that follows it.
    const Case cases[] = {
        {"cut three-byte sequence", "a\xE2\x82" "b", "a" + r + "b"},
        {"cut four-byte sequence", "a\xF0\x9F\x99" "b", "a" + r + "b"},
        {"stray continuation bytes", "a\x80\xBF" "b", "a" + r + r + "b"},
        {"overlong and surrogate forms", "\xC0\xAF\xED\xA0\x80", r + r + r + r + r},
        {"cut sequence at the end", "end\xE2\x82", "end" + r},
        {"the cut at 2000 units falls after the replacement",
         x1998.toLatin1() + "\xF0\x9F\x99" "yz", x1998 + r + "y"},
        {"gzip body too", gzipBytes("a\xE2\x82" "b"), "a" + r + "b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(_extractBody(c.body), c.expected);
    }
}

// The body is built in one pass; it must equal the reading step by step: decode, blank what
// cannot be shown, fold white-space runs, trim, cut at 2,000 units.
TEST(NotesReader, OnePassBodyEqualsTheStepByStepReading)
{
    // This is the slow reference that the real code is compared with. Its order matters: blanking
    // comes before folding so that control characters join the runs around them, and trimming
    // before cutting so that leading white space does not use up the 2,000 units.
    auto stepByStep = [](const QByteArray &bytes) {
        QString text = Utf8Decoder::decode(bytes);
        for (QChar &c : text) {
            const char16_t u = c.unicode();
            // Tab, line feed, carriage return, printable ASCII and everything from U+00A0 up are
            // kept; the rest, such as U+000B, U+007F and U+0085, becomes a space.
            if (!(u == 0x09 || u == 0x0A || u == 0x0D || (u >= 0x20 && u <= 0x7E) || u >= 0xA0))
                c = QLatin1Char(' ');
        }
        // Two or more are needed for a match, so a single tab or newline stays as it is.
        static const QRegularExpression runs(QLatin1String(kEcmaSpaceClass) +
                                             QStringLiteral("{2,}"));
        text.replace(runs, QStringLiteral(" "));
        return trimText(text).left(2000);
    };
    // The pieces mix white space of several kinds, control characters, a byte order mark,
    // characters of one to four bytes and the cut sequence E2 82. No piece begins with a
    // continuation byte, so that cut sequence is never completed by its neighbour and stays
    // malformed wherever it lands.
    const QList<QByteArray> pieces = {" ", "\t", "\n\n", "\x01", "\x0B", "\x7F", "\xC2\x85",
                                      "\xC2\xA0", "\xE3\x80\x80", "\xEF\xBB\xBF", "a", "xyz",
                                      "\xC3\xA9", "\xF0\x9F\x99\x82", "\xE2\x82", "\r\n"};
    // A fixed seed makes the same bodies on each run, so a failure can be repeated; the hex dump
    // in the assertions shows the body concerned.
    quint32 seed = 7;
    // The unsigned product wraps around, which the language defines, and the shift keeps the upper
    // 16 bits, so values run from 0 to 65,535.
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int round = 0; round < 3000; ++round) {
        QByteArray body;
        // One round in ten may reach 1,499 pieces, the others 39 at most. A count of 0 is possible
        // and covers the empty body.
        const int count = int(next() % (round % 10 == 0 ? 1500 : 40));
        for (int k = 0; k < count; ++k)
            body += pieces[qsizetype(next() % quint32(pieces.size()))];
        ASSERT_EQ(_extractBody(body), stepByStep(body)) << body.toHex().constData();
        // The same bytes in gzip form must give the same text, which checks that decoding does not
        // depend on where the inflated data is divided.
        ASSERT_EQ(_extractBody(gzipBytes(body)), stepByStep(body)) << body.toHex().constData();
    }
}

TEST(NotesReader, GzipBodyStopsInflatingOnceTheShownTextIsSettled)
{
    // The shown text of this stream is settled long before the damage at its end, which is
    // never reached; a stream damaged before that point shows its raw bytes, as before.
    const QByteArray text = QByteArray("  first words ") + QByteArray(200000, 'w');
    // A gzip stream ends with eight bytes, a checksum and a length. Replacing them with 0xFF bytes
    // makes the stream fail when it is read to its end, but not before.
    QByteArray damaged = gzipBytes(text);
    damaged.chop(8);
    damaged += QByteArray(64, '\xFF');
    const QString shown = _extractBody(damaged);
    EXPECT_EQ(shown.size(), 2000);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("first words www")));

    // 100 characters do not fill the 2,000 units, so reading goes on to the end and meets the bad
    // trailer. The inflated text must then not be shown.
    QByteArray early = gzipBytes(QByteArray(100, 'a'));
    early.chop(8);
    early += QByteArray(8, '\xFF');
    EXPECT_FALSE(_extractBody(early).startsWith(QStringLiteral("aaa")));

    // White space decides nothing: a body of blanks is inflated up to the cap, then stops.
    EXPECT_EQ(_extractBody(gzipBytes(QByteArray(20 * 1024 * 1024, ' ') + "late")), QString());
}

// The gzip bodies of one read share a budget of inflated bytes besides their notes' own text: a
// bomb spends it, a long ordinary note does not, the notes past it keep their titles and show no
// body, and the category still reads.
TEST(NotesReader, GzipBodiesShareOneBudgetOfInflatedBytes)
{
    ReaderBackup b;
    PhoneDb db(schema::notes);
    const QStringList n = {"Z_PK", "ZTITLE1", "ZMODIFICATIONDATE1"};
    const QStringList d = {"ZNOTE", "ZDATA"};
    // The order matters, since the notes share the budget by date. With 100 KiB, the bomb takes 60
    // and leaves about 40, less than the 50 KiB of padding in the fourth note, whose text lies
    // beyond it.
    const QList<std::pair<QVariant, QByteArray>> notes = {
        {"Premier", noteStoreData(QStringLiteral("Premier mot"))},
        {"Bombe", gzipBytes(QByteArray(60 << 10, '\0'))},
        // Larger than what the bomb leaves, but its text comes first: read as far as it shows.
        {"Longue", noteStoreData(QString(50 << 10, u'x'))},
        // Larger than what the bomb leaves before its text: not read in part.
        {QVariant(), gzipBytes(pbBytesField(7, QByteArray(50 << 10, 'z')) +
                               noteStoreMessage(QStringLiteral("caché")))},
        {"Après", noteStoreData(QStringLiteral("Dernier mot"))},
        {"Texte brut", QByteArray("pas compressé")},
    };
    for (int i = 0; i < notes.size(); ++i) {
        // Each note is one second older than the one before it, so rows[i] is notes[i].
        db.insert("ZICCLOUDSYNCINGOBJECT", n, {i + 1, notes[i].first, kT - i});
        db.insert("ZICNOTEDATA", d, {i + 1, notes[i].second});
    }
    db.addTo(b.fixture, "AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite");

    // Every body is first read within its own allowance, which settles all but the bomb and the
    // padded note; the budget then reads the bomb, and what it leaves is too little for the
    // padded note, which says it was not read. The notes after it keep their text.
    const auto budgeted = b.read([](Manifest &m) { return parseNotesWithin(m, 100 << 10); });
    ASSERT_EQ(budgeted.size(), 6);
    const QStringList bodies = {"Premier mot", "", QString(2000, u'x'), "(texte non lu)",
                                "Dernier mot", "pas compressé"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(budgeted[i].body, bodies[i]) << i;
        // The bomb at index 1 has an empty body too, but it was read and found to hold nothing;
        // the flag tells the two situations apart.
        EXPECT_EQ(budgeted[i].bodyUnread, i == 3) << i;
    }
    EXPECT_EQ(budgeted[3].title, "(sans titre)");
    // The "unread" entry is added after the usual three fields, and a note that was read does not
    // carry it, as the count of three below checks.
    EXPECT_EQ(budgeted[3].fields().last(), (QPair<QString, QVariant>("unread", true)));
    EXPECT_EQ(budgeted[4].title, "Après");
    EXPECT_EQ(budgeted[4].fields().size(), 3);

    // Within the budget every body reads, and the bomb shows nothing but is no failure.
    const auto whole = b.read(parseNotes);
    ASSERT_EQ(whole.size(), 6);
    for (const NoteRow &row : whole)
        EXPECT_FALSE(row.bodyUnread);
    EXPECT_EQ(whole[1].body, "");
    EXPECT_EQ(whole[2].body, QString(2000, u'x'));
    EXPECT_EQ(whole[3].body, "caché");
    EXPECT_EQ(whole[4].body, "Dernier mot");

    // Ten bytes cannot hold this message, so the call spends what there is and reports the fault.
    // The budget stops at zero and stays usable: a second call fails in the same way instead of
    // taking it below zero.
    NoteInflation small{10, {}};
    EXPECT_EQ(_noteBody(noteStoreData(QStringLiteral("Premier mot")), small).fault,
              NoteBodyFault::Budget);
    EXPECT_EQ(small.budget, 0);
    EXPECT_EQ(_noteBody(noteStoreData(QStringLiteral("Premier mot")), small).fault,
              NoteBodyFault::Budget);
    NoteInflation ample{1 << 20, {}};
    const NoteBody read = _noteBody(noteStoreData(QStringLiteral("Premier mot")), ample);
    EXPECT_EQ(read.text, "Premier mot");
    EXPECT_EQ(read.fault, NoteBodyFault::None);
    // A short note is charged for roughly what it inflates to, under 200 bytes here, and not for a
    // fixed large share.
    EXPECT_GT(ample.budget, (1 << 20) - 200);
}

// A body that is not read, or not read whole, never shows its data decoded as text: past the cap
// before its text, a bomb or a stream that breaks early is flagged not read, with why; a text the
// cap cuts is kept up to the last whole character and flagged cut. The notes after them read.
TEST(NotesReader, BodiesNotReadWholeShowNoReplacementCharacters)
{
    // Four bytes in UTF-8 and two UTF-16 units, so both byte limits and unit limits can fall
    // inside this character.
    const QString smile = QString::fromUtf8("\xF0\x9F\x99\x82");
    // The text begins a little before the cap, which falls inside one of its characters.
    constexpr qsizetype kCap = 16 << 20;
    QByteArray cutMessage;
    qsizetype textAt = 0;
    // textAt starts at 0 and the cap is a multiple of 4, so the loop runs at least once. Each pass
    // adds one byte of padding until the distance from the text to the cap is no longer a multiple
    // of 4, which puts the cap inside a character. The position is searched for because the field
    // headers before the text take bytes as well.
    for (qsizetype lead = kCap - 1000; (kCap - textAt) % 4 == 0; ++lead) {
        cutMessage = pbBytesField(7, QByteArray(lead, 'z')) + noteStoreMessage(smile.repeated(1000));
        textAt = cutMessage.indexOf(smile.toUtf8());
    }
    // The division drops the partial character: if 979 bytes of text came before the cap, 244
    // whole characters would be expected and the last 3 bytes left out.
    const QString cutText = smile.repeated((kCap - textAt) / 4);
    // A gzip header, then no deflate stream.
    const QByteArray broken = noteStoreData(smile.repeated(50)).left(10) + QByteArray(200, '\xFF');
    // Every byte has its high bit set, so there is no ASCII here, and the first byte is not that
    // of a gzip header. Decoded as text, it would be full of replacement characters.
    QByteArray binary(2000, '\0');
    for (qsizetype i = 0; i < binary.size(); ++i)
        binary[i] = char(0x80 | (i * 37 % 128));
    struct Case {
        const char *name;
        QByteArray data;
        NoteBodyFault fault;
    };
    const Case cases[] = {
        {"text after 20 MiB of padding",
         gzipBytes(pbBytesField(7, QByteArray(20 << 20, 'z')) + noteStoreMessage(QStringLiteral("caché"))),
         NoteBodyFault::TooLarge},
        {"text after 16 MiB of padding",
         gzipBytes(pbBytesField(7, QByteArray(16 << 20, '\xEE')) + noteStoreMessage(QStringLiteral("caché"))),
         NoteBodyFault::TooLarge},
        {"a gzip bomb", gzipBytes(QByteArray(17 << 20, '\0')), NoteBodyFault::TooLarge},
        {"no gzip at all", binary, NoteBodyFault::Damaged},
        {"a stream that breaks before the text", broken, NoteBodyFault::Damaged},
        {"a text the cap cuts", gzipBytes(cutMessage), NoteBodyFault::Cut},
    };
    ReaderBackup b;
    PhoneDb db(schema::notes);
    const QStringList n = {"Z_PK", "ZTITLE1", "ZMODIFICATIONDATE1"};
    const QStringList d = {"ZNOTE", "ZDATA"};
    int pk = 0;
    for (const Case &c : cases) {
        ++pk;
        // The case name serves as the title, and the falling dates keep rows and cases in step.
        db.insert("ZICCLOUDSYNCINGOBJECT", n, {pk, c.name, kT - pk});
        db.insert("ZICNOTEDATA", d, {pk, c.data});
    }
    db.insert("ZICCLOUDSYNCINGOBJECT", n, {++pk, "Après", kT - pk});
    db.insert("ZICNOTEDATA", d, {pk, noteStoreData(QStringLiteral("Dernier mot"))});
    db.addTo(b.fixture, "AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite");

    const auto rows = b.read(parseNotes);
    ASSERT_EQ(rows.size(), std::size(cases) + 1);
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
        const Case &c = cases[i];
        const NoteRow &row = rows[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(row.title, c.name);
        EXPECT_EQ(row.bodyFault, c.fault);
        EXPECT_FALSE(row.body.contains(QChar::ReplacementCharacter));
        if (c.fault == NoteBodyFault::Cut) {
            // A cut body is real text, so it is not flagged unread although it has a fault. Code
            // that needs to know whether a body is complete must look at bodyFault, not at
            // bodyUnread alone.
            EXPECT_FALSE(row.bodyUnread);
            EXPECT_EQ(row.body, cutText);
            EXPECT_EQ(row.fields().last(), (QPair<QString, QVariant>("cut", true)));
        } else {
            EXPECT_TRUE(row.bodyUnread);
            // The stored phrase takes the place of the body, so that a reader of the record can
            // tell it from a note that is empty.
            EXPECT_EQ(row.body, stored::bodyUnread);
            EXPECT_EQ(row.fields().last(), (QPair<QString, QVariant>("unread", true)));
        }
    }
    EXPECT_EQ(rows.last().body, "Dernier mot");
    EXPECT_EQ(rows.last().bodyFault, NoteBodyFault::None);
}

// A text cut at 2,000 units never ends inside a surrogate pair.
TEST(NotesReader, TheCutAt2000UnitsEndsOnACharacterBoundary)
{
    const QString smile = QString::fromUtf8("\xF0\x9F\x99\x82");
    // After "a", 999 pairs fill 1 + 1,998 = 1,999 units. The next pair would end at 2,001, and
    // stopping at 2,000 would keep half of it, so 1,999 units are expected.
    const QString text = QStringLiteral("a") + smile.repeated(1500);
    const QString shown = _noteBody(noteStoreData(text));
    EXPECT_EQ(shown, text.left(1999));
    EXPECT_FALSE(shown.back().isHighSurrogate());
}

// Notes dated first whose text lies behind padding never leave the notes after them unread: each
// note first seeks its text within an allowance of its own, and only then do the padded ones
// share the budget, in date order. Those past it say they were not read; an untitled one whose
// text, once read, shows nothing is dropped as any such note is.
TEST(NotesReader, PaddedNotesDatedFirstLeaveEveryOtherNoteItsText)
{
    ReaderBackup b;
    PhoneDb db(schema::notes);
    const QStringList n = {"Z_PK", "ZTITLE1", "ZMODIFICATIONDATE1"};
    const QStringList d = {"ZNOTE", "ZDATA"};
    // 15 MiB of padding before the text, nine times: more than the budget holds.
    const QByteArray padded = gzipBytes(pbBytesField(7, QByteArray(15 << 20, 'z')) +
                                        noteStoreMessage(QStringLiteral("caché")));
    // This text is blank once read, but that is known only after a megabyte of padding, so the
    // note has to go through the budget before it can be dropped.
    const QByteArray paddedBlank = gzipBytes(pbBytesField(7, QByteArray(1 << 20, 'z')) +
                                             noteStoreMessage(QStringLiteral("  ")));
    int pk = 1;
    db.insert("ZICCLOUDSYNCINGOBJECT", n, {pk, QVariant(), kT - pk});
    db.insert("ZICNOTEDATA", d, {pk, paddedBlank});
    for (int i = 0; i < 9; ++i) {
        // A braced list is evaluated from left to right, so the date uses the pk already
        // incremented by the first element. The ninth padded note has no title.
        db.insert("ZICCLOUDSYNCINGOBJECT", n,
                  {++pk, i == 8 ? QVariant() : QVariant("Rembourrée"), kT - pk});
        db.insert("ZICNOTEDATA", d, {pk, padded});
    }
    const int ordinary = 2000;
    for (int i = 1; i <= ordinary; ++i) {
        db.insert("ZICCLOUDSYNCINGOBJECT", n, {++pk, "Note", kT - pk});
        db.insert("ZICNOTEDATA", d, {pk, noteStoreData(QStringLiteral("Texte %1").arg(i))});
    }
    db.addTo(b.fixture, "AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite");

    const auto rows = b.read(parseNotes);
    // The blank note is missing from the result, so the padded ones take rows 0 to 8 and the
    // ordinary ones start at row 9.
    ASSERT_EQ(rows.size(), 9 + ordinary);
    // The blank note and eight padded ones need about 1 + 8 × 15 = 121 MiB, which fits; the ninth
    // would bring it to 136 and is reported as not read.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(rows[i].body, "caché") << i;
        EXPECT_FALSE(rows[i].bodyUnread) << i;
    }
    EXPECT_EQ(rows[8].title, "(sans titre)");
    EXPECT_TRUE(rows[8].bodyUnread);
    EXPECT_EQ(rows[8].body, "(texte non lu)");
    // Mismatches are counted so that a failure gives one figure instead of up to 2,000 messages.
    int wrong = 0;
    for (int i = 1; i <= ordinary; ++i) {
        const NoteRow &row = rows[8 + i];
        wrong += row.body == QStringLiteral("Texte %1").arg(i) && !row.bodyUnread ? 0 : 1;
    }
    EXPECT_EQ(wrong, 0);
}

// However many ordinary notes a store holds, each shows its own text: a body is inflated only as
// far as the first 2,000 characters of its text, and that is never taken from the budget.
TEST(NotesReader, EveryOrdinaryNoteKeepsItsTextHoweverManyThereAre)
{
    const struct {
        const char *name;
        int count;
        int textBytes;
    } cases[] = {
        // 70,000 notes of 2 KiB are read by the hostile backups' benchmark.
        {"1,100 notes of 128 KiB", 1100, 128 << 10},
        {"1,000 notes of 2 KiB", 1000, 2 << 10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ReaderBackup b;
        PhoneDb db(schema::notes);
        for (int i = 1; i <= c.count; ++i) {
            const QByteArray head = "Note " + QByteArray::number(i) + " : ";
            // The phrase is 18 bytes long. For 2 KiB, 2,048 / 18 gives 113 repeats, or 2,034
            // bytes, plus the head: just over the 2,000 characters that the check on the body's
            // size requires. A shorter text would fail that check.
            const QByteArray text = head + QByteArray("liste de courses, ").repeated(c.textBytes / 18);
            db.insert("ZICCLOUDSYNCINGOBJECT", {"Z_PK", "ZTITLE1", "ZMODIFICATIONDATE1"},
                      {i, "n", kT - i});
            db.insert("ZICNOTEDATA", {"ZNOTE", "ZDATA"},
                      {i, gzipBytes(noteStoreMessage(QString::fromLatin1(text)))});
        }
        db.addTo(b.fixture, "AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite");
        const auto rows = b.read(parseNotes);
        ASSERT_EQ(rows.size(), c.count);
        int wrong = 0;
        for (int i = 0; i < c.count; ++i) {
            // The number is followed by " :", so note 1 cannot pass for note 11; this also shows
            // that no note received another's text.
            const QString head = QStringLiteral("Note %1 : liste").arg(i + 1);
            wrong += rows[i].body.startsWith(head) && rows[i].body.size() == 2000 ? 0 : 1;
        }
        EXPECT_EQ(wrong, 0);
    }
}

// The walk over a message still coming out finds the text where the walk over the whole message
// does, whatever the pieces it comes in, and fails where it fails.
TEST(NoteStore, TheWalkOverAMessageComingOutAgreesWithTheWholeWalk)
{
    const QByteArray plain = noteStoreMessage(QStringLiteral("Courses\nPain, lait"));
    // Fields that are not on the way to the text must be stepped over by their size: a
    // length-prefixed one, a variable-length number and, with wire type 1, a fixed eight-byte
    // value.
    QByteArray before = pbBytesField(9, QByteArray(300, 'p')) + pbVarintField(4, 1234567) +
                        pbVarint(5 << 3 | 1) + QByteArray(8, 'f') + plain;
    // Wire type 3 opens a group. The walk does not go past it, so the valid note behind it must
    // not be found.
    const QByteArray groups = pbVarint(3 << 3 | 3) + plain;
    // Field 2 should contain the document but is a number here; the right field further on does
    // not make up for it.
    const QByteArray wrongType = pbVarintField(2, 1) + plain;
    // The path to the text is field 2, then 3, then 2. This message stops after the first step and
    // the next one after the second.
    const QByteArray noNote = pbVarintField(1, 0) + pbBytesField(2, pbVarintField(2, 0));
    const QByteArray noText = pbVarintField(1, 0) +
                              pbBytesField(2, pbBytesField(3, pbVarintField(1, 0)));
    const struct {
        const char *name;
        QByteArray message;
        bool text;
    } cases[] = {
        {"a note", plain, true},
        {"fields before the path", before, true},
        {"a group", groups, false},
        {"the document as a number", wrongType, false},
        {"no note in the document", noNote, false},
        {"no text in the note", noText, false},
        {"zeros", QByteArray(64, '\0'), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QByteArrayView> whole = noteStoreText(c.message);
        ASSERT_EQ(whole.has_value() && !whole->isEmpty(), c.text);
        // One byte at a time splits every key and length, seven gives uneven pieces, and the full
        // size is the case of a message that is there from the start.
        for (const qsizetype piece : {qsizetype(1), qsizetype(7), c.message.size()}) {
            // The seek keeps its place between calls, so each message and piece size needs a new
            // one.
            NoteTextSeek seek;
            NoteTextSeek::State state = NoteTextSeek::State::Seeking;
            // Each call passes everything received so far, not just the new piece. The bound goes
            // one piece beyond the end so that a short last piece is included: 30 bytes by 7 gives
            // 7, 14, 21, 28, then 35 reduced to 30.
            for (qsizetype size = piece;
                 state == NoteTextSeek::State::Seeking && size < c.message.size() + piece; size += piece)
                state = seek.advance(QByteArrayView(c.message).first(qMin(size, c.message.size())));
            if (!c.text) {
                // Either another end state or still seeking is accepted, since a message that
                // merely lacks the text may look unfinished.
                EXPECT_NE(state, NoteTextSeek::State::Text) << piece;
                continue;
            }
            ASSERT_EQ(state, NoteTextSeek::State::Text) << piece;
            // The offsets count from the start of the message, so they can be applied to the
            // complete one.
            EXPECT_EQ(QByteArrayView(c.message).sliced(seek.textBegin(), seek.textEnd() - seek.textBegin()),
                      *whole);
        }
    }
}

TEST(PhotosReader, LegacyTablePlacesDimensionsAndFiles)
{
    ReaderBackup b;
    PhoneDb db(schema::photosLegacy);
    const QStringList cols = {"ZFILENAME", "ZDIRECTORY", "ZDATECREATED", "ZKIND", "ZWIDTH",
                              "ZHEIGHT", "ZFAVORITE", "ZLATITUDE", "ZLONGITUDE"};
    // Coordinates of exactly zero are a real place and must be shown, not taken for missing
    // values.
    db.insert("ZGENERICASSET", cols, {"IMG_0001.HEIC", "DCIM/100APPLE", kT, 0, 4032, 3024, 1, 0.0, 0.0});
    // A latitude of -180 is outside the range of -90 to 90, so no place is shown despite the
    // plausible longitude. A width of 0 likewise hides the dimensions, even with a valid height.
    db.insert("ZGENERICASSET", cols, {"IMG_0002.MOV", "DCIM/100APPLE", kT - 1, 1, 0, 1080, 0, -180.0, 2.5});
    // A blank file name drops the row, which is why three remain of the four.
    db.insert("ZGENERICASSET", cols, {" ", "DCIM/100APPLE", kT - 2, 0, 1, 1, 0, QVariant(), QVariant()});
    // Coordinates stored as text are converted and written with five decimals. An empty width
    // counts as missing, so the height alone gives no dimensions.
    db.insert("ZGENERICASSET", cols, {"IMG_0003.JPG", "", kT - 3, 0, "", 10, QVariant(), "48.1", "11.5"});
    // The backup path is "Media/", then the directory and file name of the row. The video has no
    // such file, so it is listed with an empty path.
    b.fixture.addFile("CameraRollDomain", "Media/DCIM/100APPLE/IMG_0001.HEIC", "img");
    db.addTo(b.fixture, "CameraRollDomain", "Media/PhotoData/Photos.sqlite");

    const auto rows = b.read(parsePhotos);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].geo, "0.00000, 0.00000");
    EXPECT_EQ(rows[0].dimensions, QString::fromUtf8("4032×3024"));
    EXPECT_EQ(rows[0].favorite, QString::fromUtf8("★"));
    EXPECT_EQ(rows[0].type, "Photo");
    EXPECT_EQ(rows[0].ext, "heic");
    EXPECT_FALSE(rows[0].path.isEmpty());
    EXPECT_EQ(rows[1].type, QString::fromUtf8("Vidéo"));
    EXPECT_EQ(rows[1].geo, "");
    EXPECT_EQ(rows[1].dimensions, "");
    EXPECT_EQ(rows[1].path, "");  // not in the backup
    EXPECT_EQ(rows[2].geo, "48.10000, 11.50000");
    EXPECT_EQ(rows[2].dimensions, "");
}
