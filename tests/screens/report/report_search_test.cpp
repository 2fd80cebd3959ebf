// The report's search over many messages against a plain reference: each row's search columns
// lower-cased one by one and looked into, nothing shared between rows.
#include "screens/report/report_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace lumaret;
using namespace lumaret::test;

namespace {

// Takes the UTF-16 units one by one, so that a string can hold a surrogate without its partner or
// a NUL, neither of which a plain string literal passes on to a QString intact.
QString chars(std::initializer_list<char16_t> units)
{
    QString s;
    for (const char16_t u : units)
        s.append(QChar(u));
    return s;
}

// Message texts: accents, other scripts, emoji, lines, lone surrogates and a NUL, no digits.
const QStringList kTexts = {
    "Bonjour à toi",
    "À DEMAIN, Éloïse",
    "Straße und Grüße",
    "ΣΊΣΥΦΟΣ",
    "Привет, мир",
    "東京で会いましょう",
    "on se voit 😀 ok",
    "line one\nline two",
    "",
    "İstanbul",
    "lone " + chars({0xd83d}) + "x",
    chars({0xde00}) + "tail",
    "a" + chars({0}) + "b",
    "half " + chars({0xd83d, 0x20, 0xde00}) + " pair",
    "replacement " + chars({0xfffd}) + " sign",
};
const QStringList kNames = {"", "Marie Curie", "Élodie", "Дмитрий", "李雷", "marie-ange"};
const QStringList kParties = {"+33611111111", "+33622222222", "chat42", "Jean@example.net",
                              "chat1234567890"};
const QStringList kDirections = {stored::sent, stored::received, "ÉMIS", ""};
const QStringList kStamps = {"",
                             "2024-03-01 10:00:59",
                             "2024-03-09 23:59:00",
                             "2023-12-31 23:59:59",
                             "2024-10-05 08:07:06",
                             "12024-01-02 03:04:05"};

// Rows past two slices of the index; every text carries its row number so that single rows on
// both sides of a slice's end can be asked for.
constexpr int kRows = 2 * 65536 + 321;

// The seed is fixed, so one build makes the same rows on every run. The order in which a call's
// arguments are evaluated is left to the compiler, so another build may make different ones; the
// tests therefore compare with a reference worked out from the rows themselves, never with fixed
// row numbers.
ReportData generated()
{
    std::mt19937 random(7);
    // The list must not be empty, since its size is the divisor.
    auto any = [&random](const QStringList &from) {
        return from[qsizetype(random() % quint32(from.size()))];
    };
    ReportData d;
    d.sms.reserve(kRows);
    d.whatsapp.reserve(kRows);
    for (int r = 0; r < kRows; ++r) {
        // The closing ";" makes a number match whole: "#6553;" finds row 6553 but not row 65530.
        // SMS row r and WhatsApp row r share this text.
        const QString text = any(kTexts) + QStringLiteral(" #%1;").arg(r);
        SmsRow s = sms(any(kStamps), any(kParties), any(kParties), text, any(kNames));
        s.direction = any(kDirections);
        d.sms.append(std::move(s));
        WhatsappRow w = whatsapp(any(kStamps), any(kParties), text, any(kNames));
        w.direction = any(kDirections);
        d.whatsapp.append(std::move(w));
    }
    return d;
}

// The message's text has to stay first, because reference() takes the first column as the text
// when only the text is searched. A row without a name gives an empty column, in which no needle
// of the table below is found.
QStringList columns(const SmsRow &r)
{
    return {r.text, r.datetime.text(), r.direction, r.contact, r.name.value_or(QString())};
}
QStringList columns(const WhatsappRow &r)
{
    return {r.text, r.datetime.text(), r.direction, r.chat, r.name.value_or(QString())};
}

// Each row's search columns, lower-cased; the message's text first.
template <typename Row>
QList<QStringList> lowered(const QList<Row> &rows)
{
    QList<QStringList> out;
    for (const Row &r : rows) {
        QStringList cols = columns(r);
        for (QString &c : cols)
            c = c.toLower();
        out.append(cols);
    }
    return out;
}

// Expects rows and needle lower-cased already. Rows are visited in order, so the result is
// ascending, which the binary search and the comparison with sorted() both rely on.
QList<qint32> reference(const QList<QStringList> &rows, const QString &needle, bool textOnly)
{
    QList<qint32> out;
    for (qint32 r = 0; r < rows.size(); ++r) {
        const QStringList &cols = rows[r];
        // With textOnly the range ends after the first column, the message's text.
        const auto end = textOnly ? cols.begin() + 1 : cols.end();
        if (std::any_of(cols.begin(), end, [&](const QString &c) { return c.contains(needle); }))
            out.append(r);
    }
    return out;
}

// Lets a result be compared whatever order its rows come in. Duplicates stay, so a row returned
// twice still makes the comparison fail.
QList<qint32> sorted(QList<qint32> rows)
{
    std::sort(rows.begin(), rows.end());
    return rows;
}

struct NeedleCase {
    const char *name;
    QString search;
    bool hits;  // whether the reference finds any row, so that no case passes by finding nothing
};

// The needles are written as a user would type them; the tests lower-case them for the reference
// and hand them unchanged to the filter. The row numbers follow from slices of 65536 rows: 65535
// ends the first slice, 65536 starts the second, 131072 starts the third, and the last row is
// 131392. "İstanbul" lower-cases to an i, a combining dot and "stanbul", so plain "istanbul" is
// not in it.
const QList<NeedleCase> kNeedles = {
    {"a name only", "marie", true},
    {"a name in Cyrillic, typed in capitals", "ДМИТ", true},
    {"a direction only", stored::received, true},
    {"an accented direction typed in capitals", "ÉMIS", true},
    {"a contact or chat only", "+336222", true},
    {"the start of a chat key", "chat", true},
    {"the date of a stamp", "2024-03-0", true},
    {"the seconds of a stamp", ":59", true},
    {"a year past 9999", "12024-", true},
    {"day and hour across the space", "31 23", true},
    {"two digits found in dates and in times", "05", true},
    {"a month and a day", "-03-09", true},
    {"date characters no stamp holds in that order", "--", false},
    {"two columns are never joined", ":59\n" + stored::received, false},
    {"a direction and a contact are never joined", stored::sent + "+33", false},
    {"a line break inside a text", "one\nline", true},
    {"accents folded", "éloïse", true},
    {"sharp s", "straße", true},
    {"Greek typed in capitals", "ΣΊΣΥΦ", true},
    {"Japanese", "会いましょう", true},
    {"an emoji", "😀", true},
    {"an emoji and what follows", "😀 ok", true},
    {"a dotted capital I folded to two characters", "i̇stanbul", true},
    {"the dotless reading does not match it", "istanbul", false},
    {"the replacement sign only where it is written", chars({0xfffd}), true},
    {"the character after a lone surrogate", "x #", true},
    {"a lone high surrogate", chars({0xd83d}), true},
    {"a lone low surrogate", chars({0xde00}), true},
    {"a NUL inside a text", "a" + chars({0}) + "b", true},
    {"the row end never joins rows", ";" + chars({0}), false},
    {"the last row of the first slice", "#65535;", true},
    {"the first row of the second slice", "#65536;", true},
    {"the first row of the third slice", "#131072;", true},
    {"the last row", QStringLiteral("#%1;").arg(kRows - 1), true},
    {"a digit in every text", "7", true},
    {"nothing", "zzzz", false},
};

// The index and the lower-cased columns are built once and shared by the tests of the suite, which
// only read them.
class ReportSearch : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        index = indexOf(generated());
        // The columns are taken from the data the index holds, so that row r of the reference is
        // row r of the index.
        smsColumns = lowered(index->data().sms);
        whatsappColumns = lowered(index->data().whatsapp);
    }
    static void TearDownTestSuite() { index.reset(); }

    // Any category other than "sms" gets the WhatsApp columns.
    static const QList<QStringList> &columnsOf(const QString &cat)
    {
        return cat == u"sms" ? smsColumns : whatsappColumns;
    }

    static inline std::shared_ptr<const ReportIndex> index;
    static inline QList<QStringList> smsColumns;
    static inline QList<QStringList> whatsappColumns;
};

TEST_F(ReportSearch, RowsMatchWhenOneColumnContainsTheNeedle)
{
    for (const QString cat : {"sms", "whatsapp"}) {
        for (const NeedleCase &c : kNeedles) {
            ReportFilters f = filtersFor(cat);
            f.search = c.search;
            const QList<qint32> expected = reference(columnsOf(cat), c.search.toLower(), false);
            // Guards the table itself: if the generated rows stopped holding a needle, two empty
            // lists would agree and the case would prove nothing.
            EXPECT_EQ(!expected.isEmpty(), c.hits) << qPrintable(cat) << ": " << c.name;
            EXPECT_EQ(sorted(filterRows(*index, f)), expected) << qPrintable(cat) << ": " << c.name;
        }
    }
}

// The conversations' search and the thread look at the message's text alone.
TEST_F(ReportSearch, ThreadsKeepTheMessagesWhoseTextContainsTheNeedle)
{
    for (const QString cat : {"sms", "whatsapp"}) {
        // The conversations are made without a search, so the needle has not yet narrowed their
        // messages.
        const QList<Convo> convos = makeConvos(*index, cat, filtersFor(cat));
        ASSERT_FALSE(convos.isEmpty());
        for (const NeedleCase &c : kNeedles) {
            ReportFilters f = filtersFor(cat);
            f.search = c.search;
            const QString needle = c.search.toLower();
            const QList<qint32> texts = reference(columnsOf(cat), needle, true);
            for (const Convo &convo : convos) {
                // The expected list below counts matches in the texts alone, so conversations
                // whose title or key holds the needle are left out of the comparison.
                if (convo.title.toLower().contains(needle) || convo.key.toLower().contains(needle))
                    continue;
                QList<qint32> expected;
                // Keeps the order of the conversation's own messages. The result is not sorted
                // before it is compared, so threadMessages must keep that order too.
                for (const qint32 r : convo.messages) {
                    if (std::binary_search(texts.begin(), texts.end(), r))
                        expected.append(r);
                }
                EXPECT_EQ(threadMessages(*index, convo, f), expected)
                    << qPrintable(cat) << ": " << c.name << " in " << qPrintable(convo.key);
            }
        }
    }
}

// Texts kept in segments far smaller than the real ones: rows on both sides of every segment's
// end, a row longer than a segment, and slices joined after.
TEST(ReportFoldedTexts, SmallSegmentsAnswerAsOneBuffer)
{
    // The rows are lower-cased here because FoldedTexts is used directly, without the index; the
    // needles further down are written in lower case for the same reason.
    QStringList texts;
    for (int r = 0; r < 200; ++r)
        texts.append(kTexts[r % kTexts.size()].toLower() + QStringLiteral(" #%1;").arg(r));
    // 68 characters, or 132 bytes in UTF-8, so the row exceeds a segment of 24 by either count.
    // The needles "éé" and "élong" are found in this row alone.
    texts[77] = QString(64, u'é') + "long";
    std::vector<FoldedTexts> slices;
    for (int r = 0; r < texts.size(); ++r) {
        // A new slice starts every 50 rows, which makes four. Rows 49 and 50 lie on either side of
        // the first join, hence the needles "#49;" and "#50;".
        if (r % 50 == 0)
            slices.emplace_back(24);
        slices.back().append(texts[r]);
    }
    FoldedTexts all;
    all.join(slices);
    // Stops the test here if rows were lost in the join, since the loop below asks for each row by
    // its number.
    ASSERT_EQ(all.rows(), texts.size());
    QList<qint32> everyRow;
    for (qint32 r = 0; r < texts.size(); ++r) {
        everyRow.append(r);
        // A row's bytes are UTF-8 wherever its text is whole characters.
        if (texts[r].isValidUtf16()) {
            EXPECT_EQ(all.row(r).toString(), texts[r]) << r;
        }
    }
    const QStringList needles = {"#49;", "#50;", "éé", "élong", ";", "😀", " ok #", "on",
                                 chars({0xd83d}), chars({0xde00}), "a" + chars({0}) + "b"};
    for (const QString &needle : needles) {
        QList<qint32> expected;
        for (qint32 r = 0; r < texts.size(); ++r) {
            if (texts[r].contains(needle))
                expected.append(r);
        }
        ASSERT_FALSE(expected.isEmpty()) << qPrintable(needle);
        // One flag per row, cleared for each needle, so that no hit is carried over from the
        // needle before.
        std::vector<char> hits(size_t(texts.size()), 0);
        all.scan(needle, hits);
        QList<qint32> found;
        for (qint32 r = 0; r < qint32(hits.size()); ++r) {
            if (hits[r])
                found.append(r);
        }
        EXPECT_EQ(found, expected) << qPrintable(needle);
        // With every row given as a candidate, the lookup by candidates has to agree with the full
        // scan.
        EXPECT_EQ(all.rowsContaining(everyRow, needle), expected) << qPrintable(needle);
    }
}

}  // namespace
