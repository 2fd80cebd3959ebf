/*
 * Checks the French date stamp and the statistics text built from message rows. The only time a
 * row carries is the string that frenchDayStamp returned, so the block has to read delays, night
 * hours and months back out of that stamp, and a change in its format reaches both. Tests that
 * measure delays pin the time zone first, because a stamp names none.
 */
#include "services/assistant/assistant_stats.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>

namespace lumaret {
namespace {

using test::ScopedTimeZone;

// A valid date and time keeps its date and HH:mm with the weekday put between; seconds are cut,
// not rounded, so 23:30:59 gives 23:30. Anything else falls back to its first 16 characters: the
// double space in "2024-03-04  09:00:00" leaves "09:0" at the end, and the impossible 30 February
// gets no weekday.
TEST(DayStamp, FrenchWeekdayBetweenDateAndTime)
{
    const QList<std::pair<QString, QString>> cases = {
        {QStringLiteral("2024-03-04 09:00:00"), QStringLiteral("2024-03-04 lun. 09:00")},
        {QStringLiteral("2024-03-05 23:30:59"), QStringLiteral("2024-03-05 mar. 23:30")},
        {QStringLiteral("2024-03-06 00:00:00"), QStringLiteral("2024-03-06 mer. 00:00")},
        {QStringLiteral("2024-03-07 12:00:00"), QStringLiteral("2024-03-07 jeu. 12:00")},
        {QStringLiteral("2024-03-08 12:00:00"), QStringLiteral("2024-03-08 ven. 12:00")},
        {QStringLiteral("2024-03-09 12:00:00"), QStringLiteral("2024-03-09 sam. 12:00")},
        {QStringLiteral("2024-03-10 12:00:00"), QStringLiteral("2024-03-10 dim. 12:00")},
        {QStringLiteral("2024-03-04T09:00:00"), QStringLiteral("2024-03-04 lun. 09:00")},
        {QStringLiteral("2024-03-04 09:00"), QStringLiteral("2024-03-04 lun. 09:00")},
        // A clock time skipped when Paris moved to summer time is still a day of the week.
        {QStringLiteral("2024-03-31 02:30:00"), QStringLiteral("2024-03-31 dim. 02:30")},
        {QString(), QString()},
        {QStringLiteral("2024-03-04"), QStringLiteral("2024-03-04")},
        {QStringLiteral("2024-02-30 10:00:00"), QStringLiteral("2024-02-30 10:00")},
        {QStringLiteral("2024-03-04  09:00:00"), QStringLiteral("2024-03-04  09:0")},
        {QStringLiteral("not a date, and rather long"), QStringLiteral("not a date, and ")},
    };
    // The weekday must not depend on the zone: a conversion could push 23:30:59 or 00:00:00 into a
    // neighbouring day.
    for (const char *zone : {"UTC", "Europe/Paris"}) {
        const ScopedTimeZone pinned(zone);
        for (const auto &[datetime, stamp] : cases)
            EXPECT_EQ(frenchDayStamp(datetime), stamp) << zone << " " << datetime.toStdString();
    }
}

AiRow row(const char *datetime, const char *author, const QString &text = QStringLiteral("ok"))
{
    return {0, frenchDayStamp(QString::fromUtf8(datetime)), QString::fromUtf8(author), text};
}

// From 09:12 to 23:30 the next day is 24 h plus 14 h 18, hence 38 h 18. Each author has a single
// delay here, so it is also the median.
TEST(StatisticsBlock, ThreeMessagesOverTwoDays)
{
    const QList<AiRow> rows = {row("2024-03-04 09:00:00", "Personne A"),
                               row("2024-03-04 09:12:00", "Moi"),
                               row("2024-03-05 23:30:00", "Personne A")};
    for (const char *zone : {"UTC", "Europe/Paris"}) {
        const ScopedTimeZone pinned(zone);
        EXPECT_EQ(statisticsBlock(rows),
                  "- Période : du 2024-03-04 lun. 09:00 au 2024-03-05 mar. 23:30\n"
                  "- Messages : 3 (Personne A 2, Moi 1)\n"
                  "- Délai médian de réponse de Moi : 12 min\n"
                  "- Délai médian de réponse de Personne A : 38 h 18\n"
                  "- Messages entre 22 h et 6 h : Personne A 1\n"
                  "- Messages par mois :\n"
                  "  2024-03 : Personne A 2, Moi 1")
            << zone;
    }
}

TEST(StatisticsBlock, DelaysCountRealTimeAcrossAClockChange)
{
    // Paris skips from 02:00 to 03:00 that night: 20 real minutes, 80 on the clock.
    const QList<AiRow> rows = {row("2024-03-31 01:50:00", "Personne A"),
                               row("2024-03-31 03:10:00", "Moi")};
    // The stamps are the same in both runs; the zone in force when the block is built decides how
    // far apart they are.
    const QList<std::pair<const char *, const char *>> zones = {
        {"UTC", "- Délai médian de réponse de Moi : 1 h 20"},
        {"Europe/Paris", "- Délai médian de réponse de Moi : 20 min"}};
    for (const auto &[zone, line] : zones) {
        const ScopedTimeZone pinned(zone);
        EXPECT_TRUE(statisticsBlock(rows).contains(QString::fromUtf8(line)))
            << zone << "\n"
            << statisticsBlock(rows).toStdString();
    }
}

// The median is taken by size, not arrival: 90, 5, 40 gives 40. An even count takes the upper
// middle value, so 10 and 30 give 30, not 20. From 60 minutes on the text turns to hours with
// two-digit minutes, and hours run past 24.
TEST(StatisticsBlock, MedianDelaysAndTheirWriting)
{
    const ScopedTimeZone pinned("UTC");
    struct Case {
        QList<int> minutes;  // delays of "Moi" after "Personne A"
        const char *median;
    };
    const QList<Case> cases = {
        {{59}, "59 min"},     {{60}, "1 h 00"},        {{125}, "2 h 05"},   {{0}, "0 min"},
        {{10, 30}, "30 min"}, {{90, 5, 40}, "40 min"}, {{1500}, "25 h 00"},
    };
    for (const Case &c : cases) {
        QList<AiRow> rows;
        QDateTime at(QDate(2024, 1, 1), QTime(8, 0), Qt::UTC);
        for (const int minutes : c.minutes) {
            rows.append({0, frenchDayStamp(at.toString(u"yyyy-MM-dd HH:mm:ss")),
                         QStringLiteral("Personne A"), QStringLiteral("?")});
            at = at.addSecs(minutes * 60);
            rows.append({0, frenchDayStamp(at.toString(u"yyyy-MM-dd HH:mm:ss")),
                         QStringLiteral("Moi"), QStringLiteral("!")});
            // This one-minute gap is a delay of Personne A, so it stays out of the median for Moi.
            at = at.addSecs(60);
        }
        const QString expected =
            QStringLiteral("- Délai médian de réponse de Moi : ") + QString::fromUtf8(c.median);
        // The newline ties the match to the end of the line, so a longer value cannot pass.
        EXPECT_TRUE(statisticsBlock(rows).contains(expected + QLatin1Char('\n')))
            << c.median << "\n"
            << statisticsBlock(rows).toStdString();
    }
}

// Night runs from 22:00 up to but not including 06:00: 05:59 counts, 06:00 does not. The text
// "Photos" adds nothing to the Photo count. The undated row counts as a message and as an
// attachment, falls under the month "?" and leaves the period untouched.
TEST(StatisticsBlock, AttachmentsUndatedRowsAndTheAuthorBeforeThem)
{
    const ScopedTimeZone pinned("UTC");
    const QList<AiRow> rows = {
        row("2024-01-31 21:00:00", "Personne A", QStringLiteral("Photo")),
        row("", "Moi", QStringLiteral("Message vocal")),
        // The undated row still counts as the previous author: no delay for "Moi" here.
        row("2024-02-01 05:59:00", "Moi", QStringLiteral("Photo")),
        row("2024-02-01 06:00:00", "Personne B", QStringLiteral("Photos")),
    };
    EXPECT_EQ(statisticsBlock(rows),
              "- Période : du 2024-01-31 mer. 21:00 au 2024-02-01 jeu. 06:00\n"
              "- Messages : 4 (Personne A 1, Moi 2, Personne B 1)\n"
              "- Délai médian de réponse de Personne B : 1 min\n"
              "- Messages entre 22 h et 6 h : Moi 1\n"
              "- Pièces jointes : Photo 2, Message vocal 1\n"
              "- Messages par mois :\n"
              "  2024-01 : Personne A 1\n"
              "  ? : Moi 1\n"
              "  2024-02 : Moi 1, Personne B 1");
}

// No rows must give an empty text, not headings with zeros.
TEST(StatisticsBlock, NoRowsNoBlock)
{
    EXPECT_EQ(statisticsBlock({}), "");
}

}  // namespace
}  // namespace lumaret
