/*
 * Pins down how answer text turns into blocks and spans, and how cited numbers and dates are read.
 * describe flattens the parsed blocks into one short string, so a table row can state its whole
 * expected result and a mismatch shows both strings. The last test has no expected strings: it
 * feeds random mixtures of markup characters to parseAnswer and checks two rules instead, one
 * block per line and no empty span.
 */
#include "widgets/assistant_panel/answer_markup.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace lumaret::test {
namespace {

// A compact picture of the blocks: one line per block, "P" paragraph, "H" heading, "I<marker>"
// item ("I>" when indented), "_" gap; then its spans: t"plain", b"bold", c12 (c? when the
// digits do not fit an int).
QString describe(const QList<AnswerBlock> &blocks)
{
    QStringList lines;
    for (const AnswerBlock &b : blocks) {
        QString line;
        // There is no default case: a new block kind would leave its line without a letter until
        // it is added here.
        switch (b.kind) {
        case AnswerBlock::Kind::Gap: line = QStringLiteral("_"); break;
        case AnswerBlock::Kind::Heading: line = QStringLiteral("H"); break;
        case AnswerBlock::Kind::Paragraph: line = QStringLiteral("P"); break;
        case AnswerBlock::Kind::Item:
            line = QStringLiteral("I") + (b.indented ? QStringLiteral(">") : QString()) + b.marker;
            break;
        }
        for (const AnswerSpan &s : b.spans) {
            switch (s.kind) {
            case AnswerSpan::Kind::Plain: line += QStringLiteral(" t\"%1\"").arg(s.text); break;
            case AnswerSpan::Kind::Bold: line += QStringLiteral(" b\"%1\"").arg(s.text); break;
            case AnswerSpan::Kind::Citation:
                // A citation without a number prints its digits after c?, so a test can see that
                // the text was kept.
                line += s.number ? QStringLiteral(" c%1").arg(*s.number) : QStringLiteral(" c?") + s.text;
                break;
            }
        }
        lines << line;
    }
    return lines.join(u'|');
}

TEST(AnswerMarkup, LinesBecomeBlocksWithTheirSpans)
{
    // In the first row the bold run loses its stars, the text after it keeps its blanks on both
    // sides, and the one group [#4, #9] gives two citation spans. Line breaks separate blocks, so
    // the row with three of them expects four blocks, two of them gaps.
    const struct {
        const char *name;
        QString answer;
        QString blocks;
    } cases[] = {
        {"bold, plain and two chips", QStringLiteral("**Total** : 120 € [#4, #9]"),
         QStringLiteral("P b\"Total\" t\" : 120 € \" c4 c9")},
        {"unknown citation alone", QStringLiteral("[#999]"), QStringLiteral("P c999")},
        {"unclosed bold stays as typed", QStringLiteral("**unclosed"), QStringLiteral("P t\"**unclosed\"")},
        {"indented dash item", QStringLiteral("  - detail"), QStringLiteral("I>• t\"detail\"")},
        {"numbered item keeps its number", QStringLiteral("12. Twelfth"), QStringLiteral("I12. t\"Twelfth\"")},
        {"star and bullet items", QStringLiteral("* star\n• dot"), QStringLiteral("I• t\"star\"|I• t\"dot\"")},
        {"dash without blank is text", QStringLiteral("-no space"), QStringLiteral("P t\"-no space\"")},
        {"decimal number is text", QStringLiteral("3.5 percent"), QStringLiteral("P t\"3.5 percent\"")},
        {"bold at line start is not an item", QStringLiteral("**Bold** start"),
         QStringLiteral("P b\"Bold\" t\" start\"")},
        {"heading", QStringLiteral("## Summary"), QStringLiteral("H t\"Summary\"")},
        {"heading with inline markup", QStringLiteral("# Rent [#2]"), QStringLiteral("H t\"Rent \" c2")},
        {"empty heading", QStringLiteral("###"), QStringLiteral("H")},
        {"blank before # makes a paragraph", QStringLiteral(" # not a heading"),
         QStringLiteral("P t\" # not a heading\"")},
        {"empty and blank lines are gaps", QStringLiteral("a\n\n \t\nb"), QStringLiteral("P t\"a\"|_|_|P t\"b\"")},
        {"trailing white space and carriage return dropped", QStringLiteral("end  \r"), QStringLiteral("P t\"end\"")},
        {"wide space starts an item", QStringLiteral("\u2003- wide"), QStringLiteral("I• t\"wide\"")},
        {"loose separators", QStringLiteral("[#3 , #4,#5]"), QStringLiteral("P c3 c4 c5")},
        {"references need commas", QStringLiteral("[#3 #4]"), QStringLiteral("P t\"[#3 #4]\"")},
        {"not references", QStringLiteral("[# 3] [] [#] [#x]"), QStringLiteral("P t\"[# 3] [] [#] [#x]\"")},
        {"bold wins over a citation inside it", QStringLiteral("**a [#1] b**"), QStringLiteral("P b\"a [#1] b\"")},
        {"successive bolds", QStringLiteral("**a**b**c**"), QStringLiteral("P b\"a\" t\"b\" b\"c\"")},
        {"huge number", QStringLiteral("[#12345678901234567890]"), QStringLiteral("P c?12345678901234567890")},
    };
    // EXPECT and not ASSERT, so a failing row is named and the rows after it still run.
    for (const auto &c : cases)
        EXPECT_EQ(describe(parseAnswer(c.answer)), c.blocks) << c.name;
}

TEST(AnswerMarkup, CitedNumbersInOrderFromEveryGroup)
{
    // The repeated 7 is kept, and 99999999999 is left out as too big for an int.
    EXPECT_EQ(citedNumbers(QStringLiteral("A [#7] and **b** [#1, #7]\n- [#99999999999] [#2]")),
              (QList<int>{7, 1, 7, 2}));
    // The citation stands inside bold text, which wins, so nothing is cited.
    EXPECT_TRUE(citedNumbers(QStringLiteral("**[#3]** none")).isEmpty());
}

TEST(AnswerMarkup, CitedDateTimeAcceptsTheRecordForm)
{
    // Built without a time zone, so it is local time; a text read as UTC would not match where the
    // two differ.
    const QDateTime expected(QDate(2024, 3, 5), QTime(14, 7, 9));
    EXPECT_EQ(citedDateTime({QStringLiteral("2024-03-05 14:07:09"), {}, {}}), expected);
    EXPECT_EQ(citedDateTime({QStringLiteral("2024-03-05T14:07:09"), {}, {}}), expected);
    // An empty string, text in another form and a missing value each have to give no date.
    EXPECT_FALSE(citedDateTime({QString(), {}, {}}));
    EXPECT_FALSE(citedDateTime({QStringLiteral("5 mars"), {}, {}}));
    EXPECT_FALSE(citedDateTime({std::nullopt, {}, {}}));
}

TEST(AnswerMarkup, OddInputNeverBreaksReading)
{
    // Holds U+2028 and a no-break space besides the markup: the block count below expects neither
    // to start a new line.
    const QString alphabet = QStringLiteral("#*-•[]0123456789, .\n\t\r\u2028\u00A0ab");
    // The fixed seed makes the same texts on each run, so a failure can be repeated.
    QRandomGenerator random(20240305);
    for (int round = 0; round < 3000; ++round) {
        QString text;
        // From 0 to 119, so empty text can occur; it must give one block, as zero line breaks plus
        // one is one.
        const int length = random.bounded(120);
        for (int i = 0; i < length; ++i)
            text += alphabet.at(random.bounded(alphabet.size()));
        const QList<AnswerBlock> blocks = parseAnswer(text);
        ASSERT_EQ(blocks.size(), text.count(u'\n') + 1) << text.toStdString();
        for (const AnswerBlock &b : blocks) {
            for (const AnswerSpan &s : b.spans)
                ASSERT_FALSE(s.text.isEmpty()) << text.toStdString();
        }
    }
}

}  // namespace
}  // namespace lumaret::test
