/*
 * Checks that ProgressParser finds percentages in a tool's output as the bytes arrive, however
 * they are cut. feedAll() sends chunks through one parser and joins what it reports;
 * byExpression() works out the answer from the whole text, and the scrambled-output test compares
 * the two. The rule is that a piece between line breaks gives its first percentage after a closing
 * bracket, and that it counts if it is above the last one reported.
 */
#include "services/device/progress_parser.h"

#include "services/base/text_utils.h"

#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using lumaret::ProgressParser;

namespace {

QList<int> feedAll(const QList<QByteArray> &chunks)
{
    // One parser for all the chunks, as it carries the unfinished piece and the last value from
    // call to call.
    ProgressParser p;
    QList<int> out;
    for (const QByteArray &c : chunks)
        out += p.feed(c);
    return out;
}

TEST(ProgressParser, ReportsOnlyRisingClampedValues)
{
    // 40 is dropped because 52 was already reported, and 150 is clamped to 100.
    EXPECT_EQ(feedAll({"\r[=====     ]  45% (1.2 GB/2.7 GB)\r[======    ]  52% (1.4 GB/2.7 GB)"
                       "\r[====      ]  40% (1.0 GB/2.7 GB)\r[==========] 150%\n"}),
              (QList<int>{45, 52, 100}));
}

TEST(ProgressParser, APercentageCountsWhenPrintedAndOnce)
{
    // The tool draws a step's last bar and says nothing more until the next step: waiting for
    // the line break would show the step one behind.
    ProgressParser p;
    // The 4 may still grow, here to 45, so nothing is reported before the percent sign.
    EXPECT_TRUE(p.feed("Receiving files\n[=====     ]  4").isEmpty());
    EXPECT_EQ(p.feed("5% (1.2 GB/2.7 GB)"), QList<int>{45});
    EXPECT_TRUE(p.feed(" 60% more\r").isEmpty()) << "a piece gives its first percentage only";
    EXPECT_EQ(p.feed("\r[=======   ]  70% Finished"), QList<int>{70});
    EXPECT_TRUE(p.feed("\r\n").isEmpty()) << "the line break does not count it again";
    EXPECT_EQ(p.feed("[=======   ]  7"), QList<int>{});
    EXPECT_EQ(p.feed("1"), QList<int>{});
    EXPECT_EQ(p.feed("%"), QList<int>{71});
}

TEST(ProgressParser, AnyCutOfTheOutputGivesTheSameValues)
{
    // 13 shares a piece with 12 and is dropped. The byte A0 counts as a space before 30. 1234 has
    // too many digits, so the search goes on in the same piece and finds 99.
    const QByteArray output = "Backup Started.\r\n\r[=    ]  5% Finished\r[==   ]  12%\t] 13% "
                              "Finished\r\n]\xA0 30%\r] 1234% ]  99%\r[=====] 100% Finished";
    const QList<int> whole = feedAll({output});
    EXPECT_EQ(whole, (QList<int>{5, 12, 30, 99, 100}));
    for (qsizetype size = 1; size <= 7; ++size) {
        SCOPED_TRACE(size);
        QList<QByteArray> chunks;
        for (qsizetype at = 0; at < output.size(); at += size)
            chunks << output.mid(at, size);
        EXPECT_EQ(feedAll(chunks), whole);
    }
}

// The rule written the plain way: every piece, the unfinished last one too, by a regular expression.
QList<int> byExpression(const QByteArray &output)
{
    static const QRegularExpression bar(QStringLiteral("\\]") + QLatin1String(lumaret::kEcmaSpaceClass) +
                                        QStringLiteral("*(\\d{1,3})%"));
    static const QRegularExpression breaks(QStringLiteral("[\r\n]"));
    QList<int> out;
    // Latin-1 turns each byte into one character, so A0 becomes a no-break space and no byte is
    // lost.
    for (const QString &piece : QString::fromLatin1(output).split(breaks)) {
        const auto m = bar.match(piece);
        const int percent = m.hasMatch() ? std::clamp(m.captured(1).toInt(), 0, 100) : -1;
        if (percent >= 0 && (out.isEmpty() || percent > out.last()))
            out << percent;
    }
    return out;
}

TEST(ProgressParser, AgreesWithTheExpressionOnScrambledOutput)
{
    // Brackets and percent signs are repeated to make matches more frequent.
    const QByteArray alphabet = "]]  \t\xA0\x85\v0123456789%%%\r\nx[";
    // The fixed seed gives the same outputs on each run, so a failure can be repeated.
    std::mt19937 random(37);
    for (int round = 0; round < 2000; ++round) {
        QByteArray output;
        const int length = int(random() % 40);
        for (int i = 0; i < length; ++i)
            output += alphabet.at(qsizetype(random() % alphabet.size()));
        const qsizetype cut = output.isEmpty() ? 0 : qsizetype(random() % output.size());
        EXPECT_EQ(feedAll({output.left(cut), output.mid(cut)}), byExpression(output))
            << output.toHex().constData();
    }
}

TEST(ProgressParser, OnlyDigitsAfterABracketCount)
{
    // 80 and 30 have no bracket before them. The first 0 counts because nothing was reported yet;
    // the second does not rise.
    EXPECT_EQ(feedAll({"Battery 80%\nDone 30%]\n]\t 0%\n[==] 0%\n] 7%\n"}), (QList<int>{0, 7}));
    EXPECT_TRUE(feedAll({"] 1234%\n"}).isEmpty());
}

TEST(ProgressParser, EndlessLineWithoutBreaks)
{
    ProgressParser p;
    const QByteArray noise(64 * 1024, 'x');
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(p.feed(noise).isEmpty());
    EXPECT_EQ(p.feed("] 12%"), QList<int>{12});
    EXPECT_TRUE(p.feed(noise + "] 40%").isEmpty()) << "still the same piece";
    EXPECT_EQ(p.feed("\n] 40%"), QList<int>{40});
}

}  // namespace
