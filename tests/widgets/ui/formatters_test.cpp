/*
 * Pins down how dates, times, sizes, counts and ages are written for the user. Expectations depend
 * on the language and on the local time zone, so the tests set these through scoped guards instead
 * of relying on the machine. Age tests also pass a FixedClock, which makes "today" a known date.
 * Many table rows sit on either side of a threshold, so they document where rounding or a change
 * of unit happens.
 */
#include "ui_test_support.h"

#include "services/base/clock.h"
#include "widgets/ui/formatters.h"

#include <gtest/gtest.h>

namespace lumaret {
namespace {

using test::ScopedLanguage;
using test::ScopedTimeZone;

// One language's expected texts for the same two moments; the language code also becomes the name
// of the test instance.
struct DateCase {
    const char *language;
    QString dateTime;     // fmtDate with time
    QString dateOnly;     // fmtDate without time
    QString time;         // fmtTime
    QString dayShort;     // fmtDayShort
    QString dayLong;      // fmtDayLong
};

class FormattersByLanguage : public ::testing::TestWithParam<DateCase> {};

// The two fmtDate inputs differ in their separator, a space and a "T", and both must parse.
// Seconds are dropped without rounding.
TEST_P(FormattersByLanguage, DatesFollowTheLanguagesSkeletons)
{
    const DateCase &c = GetParam();
    const ScopedTimeZone zone("Europe/Paris");
    const ScopedLanguage language(QString::fromLatin1(c.language));
    // An hour below ten shows whether a language pads it: Spanish expects "9:05", the other three
    // "09:05".
    const QDateTime morning(QDate(2024, 3, 5), QTime(9, 5, 7));

    EXPECT_EQ(fmtDate(QStringLiteral("2024-03-05 14:07:09")), c.dateTime);
    EXPECT_EQ(fmtDate(QStringLiteral("2024-03-05T14:07:09"), false), c.dateOnly);
    EXPECT_EQ(fmtTime(morning), c.time);
    EXPECT_EQ(fmtDayShort(morning), c.dayShort);
    EXPECT_EQ(fmtDayLong(morning), c.dayLong);
}

// The closing lambda names the instances. GoogleTest requires such names to be unique and
// alphanumeric, so a code like "pt-BR" would need converting first.
INSTANTIATE_TEST_SUITE_P(
    Languages, FormattersByLanguage,
    ::testing::Values(
        DateCase{"en", QStringLiteral("Mar 5, 2024 at 14:07"), QStringLiteral("Mar 5, 2024"),
                 QStringLiteral("09:05"), QStringLiteral("3/5/2024"),
                 QStringLiteral("Tuesday, March 5, 2024")},
        DateCase{"fr", QStringLiteral("5 mars 2024 à 14:07"), QStringLiteral("5 mars 2024"),
                 QStringLiteral("09:05"), QStringLiteral("05/03/2024"),
                 QStringLiteral("mardi 5 mars 2024")},
        DateCase{"de", QStringLiteral("5. März 2024 um 14:07"), QStringLiteral("5. März 2024"),
                 QStringLiteral("09:05"), QStringLiteral("5.3.2024"),
                 QStringLiteral("Dienstag, 5. März 2024")},
        DateCase{"es", QStringLiteral("5 mar 2024 a las 14:07"), QStringLiteral("5 mar 2024"),
                 QStringLiteral("9:05"), QStringLiteral("5/3/2024"),
                 QStringLiteral("martes, 5 de marzo de 2024")}),
    [](const auto &info) { return std::string(info.param.language); });

// Paris is one hour ahead of UTC in March, so 13:07Z reads 14:07. In July it is two hours ahead:
// 23:30 at -04:00 is 03:30Z the next day, hence 05:30 on 2 July. Text without a zone keeps its own
// hour, and a fraction of a second is accepted.
TEST(FmtDate, ConvertsAZoneToLocalTimeAndTakesOtherTimesAsLocal)
{
    const ScopedTimeZone zone("Europe/Paris");
    const ScopedLanguage language(QStringLiteral("en"));
    EXPECT_EQ(fmtDate(QStringLiteral("2024-03-05T13:07:09Z")), QStringLiteral("Mar 5, 2024 at 14:07"));
    EXPECT_EQ(fmtDate(QStringLiteral("2024-07-01T23:30:00-04:00")),
              QStringLiteral("Jul 2, 2024 at 05:30"));
    EXPECT_EQ(fmtDate(QStringLiteral("2024-07-01 23:30:00.250")),
              QStringLiteral("Jul 1, 2024 at 23:30"));
}

// Stored text that can't be parsed is shown as it is. That covers the empty string, month 13, and
// a valid date behind leading spaces, so the input is not trimmed before parsing.
TEST(FmtDate, ReturnsATextThatIsNoDateUnchanged)
{
    const ScopedLanguage language(QStringLiteral("en"));
    for (const QString &text : {QStringLiteral("not a date"), QString(), QStringLiteral("2024-13-05"),
                                QStringLiteral("  2024-03-05")})
        EXPECT_EQ(fmtDate(text), text) << qPrintable(text);
}

// Unlike fmtDate with a zoned text, fmtTime and fmtDayShort read the QDateTime's own fields.
// Converting to Paris would give 00:45 on 6 March instead of 23:45 on the 5th.
TEST(FmtTime, UsesTheValuesOwnFieldsWithoutConvertingItsZone)
{
    const ScopedTimeZone zone("Europe/Paris");
    const ScopedLanguage language(QStringLiteral("en"));
    const QDateTime utc(QDate(2024, 3, 5), QTime(23, 45), Qt::UTC);
    EXPECT_EQ(fmtTime(utc), QStringLiteral("23:45"));
    EXPECT_EQ(fmtDayShort(utc), QStringLiteral("3/5/2024"));
}

struct SizeCase {
    qint64 bytes;
    QString english;
    QString french;
};

TEST(FmtGb, DecimalUnitsWithOneDecimalBelowTenGigabytes)
{
    // The unit and the number of decimals follow from the raw byte count, before rounding. So
    // 999,999,999 bytes reads "1000 MB" rather than "1.0 GB", and 9.96 billion reads "10.0 GB"
    // while exactly 10 billion reads "10 GB". Halves go up: 500,000 bytes becomes 1 MB and 10.5
    // billion becomes 11 GB. A nonzero size below that half megabyte shows "< 1 MB", so it can't
    // be mistaken for empty. Sizes beyond 1000 GB stay in GB.
    const SizeCase cases[] = {
        {0, QStringLiteral("0 MB"), QStringLiteral("0 Mo")},
        {1, QStringLiteral("< 1 MB"), QStringLiteral("< 1 Mo")},
        {499'999, QStringLiteral("< 1 MB"), QStringLiteral("< 1 Mo")},
        {500'000, QStringLiteral("1 MB"), QStringLiteral("1 Mo")},
        {999'999'999, QStringLiteral("1000 MB"), QStringLiteral("1000 Mo")},
        {1'000'000'000, QStringLiteral("1.0 GB"), QStringLiteral("1,0 Go")},
        {9'940'000'000, QStringLiteral("9.9 GB"), QStringLiteral("9,9 Go")},
        {9'960'000'000, QStringLiteral("10.0 GB"), QStringLiteral("10,0 Go")},
        {10'000'000'000, QStringLiteral("10 GB"), QStringLiteral("10 Go")},
        {10'500'000'000, QStringLiteral("11 GB"), QStringLiteral("11 Go")},
        {999'499'999'999, QStringLiteral("999 GB"), QStringLiteral("999 Go")},
        {1'000'000'000'000, QStringLiteral("1000 GB"), QStringLiteral("1000 Go")},
        {2'500'000'000'000, QStringLiteral("2500 GB"), QStringLiteral("2500 Go")},
    };
    for (const SizeCase &c : cases) {
        {
            const ScopedLanguage language(QStringLiteral("en"));
            EXPECT_EQ(fmtGb(c.bytes), c.english) << c.bytes;
        }
        const ScopedLanguage language(QStringLiteral("fr"));
        EXPECT_EQ(fmtGb(c.bytes), c.french) << c.bytes;
    }
}

TEST(FmtCount, GroupsAsTheCatalogueGroupsItsNumbers)
{
    struct Case {
        const char *language;
        qint64 count;
        QString text;
    };
    // French groups with U+202F, a narrow no-break space, written as an escape because it looks
    // like an ordinary space in source. The five billion row doesn't fit in 32 bits, so it would
    // expose a narrowing of the count.
    const Case cases[] = {
        {"en", 0, QStringLiteral("0")},
        {"en", 999, QStringLiteral("999")},
        {"en", 1234567, QStringLiteral("1,234,567")},
        {"fr", 1234567, QStringLiteral("1\u202F234\u202F567")},
        {"de", 1234567, QStringLiteral("1.234.567")},
        // Spanish leaves 1234 ungrouped by default; the catalogue groups every thousand.
        {"es", 1234, QStringLiteral("1.234")},
        {"en", 5'000'000'000, QStringLiteral("5,000,000,000")},
    };
    for (const Case &c : cases) {
        const ScopedLanguage language(QString::fromLatin1(c.language));
        EXPECT_EQ(fmtCount(c.count), c.text) << c.language << " " << c.count;
    }
}

TEST(FmtAgo, CountsCalendarDaysIntoDaysMonthsAndYears)
{
    const ScopedLanguage language(QStringLiteral("en"));
    const FixedClock clock(QDateTime(QDate(2024, 6, 15), QTime(10, 0)));
    struct Case {
        QString date;
        QString text;
    };
    // Ages are differences between calendar dates, so 23:59:59 on the 14th is already "yesterday"
    // at 10:00 on the 15th. Later dates, even one in 2025, read "today". Months begin at 30 days:
    // 17 May is 29 days back, 16 May is 30. Years begin at 365 days: 17 June 2023 is 364 days back
    // and still "12 months ago", 16 June is 365. Text that is no date gives an empty string,
    // whereas fmtDate would return it unchanged.
    const Case cases[] = {
        {QStringLiteral("2024-06-15 08:00:00"), QStringLiteral("today")},
        {QStringLiteral("2024-06-15 23:59:59"), QStringLiteral("today")},
        {QStringLiteral("2025-01-01 00:00:00"), QStringLiteral("today")},
        {QStringLiteral("2024-06-14 23:59:59"), QStringLiteral("yesterday")},
        {QStringLiteral("2024-06-14 00:00:00"), QStringLiteral("yesterday")},
        {QStringLiteral("2024-06-13 12:00:00"), QStringLiteral("2 days ago")},
        {QStringLiteral("2024-05-17 12:00:00"), QStringLiteral("29 days ago")},
        {QStringLiteral("2024-05-16 12:00:00"), QStringLiteral("1 month ago")},
        {QStringLiteral("2023-06-17 12:00:00"), QStringLiteral("12 months ago")},
        {QStringLiteral("2023-06-16 12:00:00"), QStringLiteral("1 year ago")},
        {QStringLiteral("2022-06-15 12:00:00"), QStringLiteral("2 years ago")},
        {QStringLiteral("not a date"), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fmtAgo(c.date, clock), c.text) << qPrintable(c.date);
}

// Dividing elapsed hours by 24 would go wrong here. From 23:50 on 27 March to 00:10 on 3 April is
// 5 days, 23 hours and 20 minutes, yet seven dates apart; from 26 to 28 October just 26 hours
// pass, yet two dates.
TEST(FmtAgo, DaysWithAChangeOfClockCountAsWholeDays)
{
    // Set before the table is built, because its QDateTime values are local times and mean Paris
    // time.
    const ScopedTimeZone zone("Europe/Paris");
    const ScopedLanguage language(QStringLiteral("en"));
    struct Case {
        QDateTime now;
        QString date;
        QString text;
    };
    // Clocks went forward on 31 March 2024 (a 23-hour day) and back on 27 October (25 hours).
    const Case cases[] = {
        {QDateTime(QDate(2024, 3, 31), QTime(12, 0)), QStringLiteral("2024-03-30T00:30:00"),
         QStringLiteral("yesterday")},
        {QDateTime(QDate(2024, 4, 3), QTime(0, 10)), QStringLiteral("2024-03-27T23:50:00"),
         QStringLiteral("7 days ago")},
        {QDateTime(QDate(2024, 10, 28), QTime(0, 30)), QStringLiteral("2024-10-26T23:30:00"),
         QStringLiteral("2 days ago")},
        // 23:30 UTC on the 30th is half past midnight on the 31st in Paris.
        {QDateTime(QDate(2024, 3, 31), QTime(12, 0)), QStringLiteral("2024-03-30T23:30:00Z"),
         QStringLiteral("today")},
    };
    // The temporary FixedClock lives until the end of the full expression, which is long enough
    // for the call.
    for (const Case &c : cases)
        EXPECT_EQ(fmtAgo(c.date, FixedClock(c.now)), c.text) << qPrintable(c.date);
}

// The second date is 366 days back, as the span contains 29 February 2024, and so falls in the
// singular year form.
TEST(FmtAgo, UsesTheLanguageOfTheCatalogue)
{
    const FixedClock clock(QDateTime(QDate(2024, 6, 15), QTime(10, 0)));
    const ScopedLanguage language(QStringLiteral("fr"));
    EXPECT_EQ(fmtAgo(QStringLiteral("2024-06-14 10:00:00"), clock), QStringLiteral("hier"));
    EXPECT_EQ(fmtAgo(QStringLiteral("2023-06-15 10:00:00"), clock), QStringLiteral("il y a 1 an"));
}

}  // namespace
}  // namespace lumaret
