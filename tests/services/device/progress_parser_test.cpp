#include "services/device/progress_parser.h"

#include <gtest/gtest.h>

using lumaret::ProgressParser;

namespace {

QList<int> feedAll(const QList<QByteArray> &chunks)
{
    ProgressParser p;
    QList<int> out;
    for (const QByteArray &c : chunks)
        out += p.feed(c);
    return out;
}

TEST(ProgressParser, ReportsOnlyRisingClampedValues)
{
    EXPECT_EQ(feedAll({"\r[=====     ]  45% (1.2 GB/2.7 GB)\r[======    ]  52% (1.4 GB/2.7 GB)"
                       "\r[====      ]  40% (1.0 GB/2.7 GB)\r[==========] 150%\n"}),
              (QList<int>{45, 52, 100}));
}

TEST(ProgressParser, PieceIsExaminedOnceItsBreakArrives)
{
    ProgressParser p;
    EXPECT_TRUE(p.feed("Receiving files\n[=====     ]  4").isEmpty());
    EXPECT_TRUE(p.feed("5% (1.2 GB/2.7 GB)").isEmpty());
    EXPECT_EQ(p.feed("\r"), QList<int>{45});
    EXPECT_TRUE(p.feed("[=======   ]  70%").isEmpty()) << "text pending at the end is not examined";
}

TEST(ProgressParser, OnlyDigitsAfterABracketCount)
{
    EXPECT_EQ(feedAll({"Battery 80%\nDone 30%]\n]\t 0%\n[==] 0%\n] 7%\n"}), (QList<int>{0, 7}));
    EXPECT_TRUE(feedAll({"] 1234%\n"}).isEmpty());
}

TEST(ProgressParser, EndlessLineStaysBounded)
{
    ProgressParser p;
    const QByteArray noise(ProgressParser::kMaxPending, 'x');
    for (int i = 0; i < 8; ++i)
        p.feed(noise);
    EXPECT_EQ(p.feed("] 12%\n"), QList<int>{12});
}

}  // namespace
