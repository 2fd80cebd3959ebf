#pragma once

#include "services/base/clock.h"

#include <QDateTime>
#include <QString>

#include <optional>

// Dates, times, sizes and counts written in the language of the current catalogue
// (l10n::tr().localeName, read at each call so that a change of language shows at once).
// Date patterns are the locale's own for a skeleton. UI thread (the current catalogue is read
// there); nothing here throws.

namespace lumaret {

// An ISO-8601 date-time ("2024-03-05", "2024-03-05 14:07:09", "2024-03-05T14:07:09.250+01:00",
// ...) in local time: a value with a zone or offset is converted, one without is taken as local.
std::optional<QDateTime> parseIsoDateTime(const QString &text);

// The medium date ("Mar 5, 2024"), followed by the time through fmtDateAtTime when withTime;
// the text itself when it is no date.
QString fmtDate(const QString &isoText, bool withTime = true);
// The date-time's own fields as written (no conversion of zone): hours and minutes, 24-hour.
QString fmtTime(const QDateTime &dateTime);
// Numeric day, month and year.
QString fmtDayShort(const QDateTime &dateTime);
// Month and day without the year.
QString fmtMonthDay(const QDateTime &dateTime);
// The date-time's fields written with an ICU pattern (not a skeleton), such as "MMM".
QString fmtPattern(const QString &pattern, const QDateTime &dateTime);
// Full month name and year.
QString fmtMonthYear(const QDateTime &dateTime);
// Weekday, day, full month name and year.
QString fmtDayLong(const QDateTime &dateTime);
// Grouped by thousands as the catalogue's texts group their numbers.
QString fmtCount(qint64 count);
// Decimal gigabytes with one decimal below 10 GB and none from 10 GB, megabytes below 1 GB.
QString fmtGb(qint64 bytes);
// "today", "yesterday", "N days ago", months of 30 days, years of 365 days; counted in calendar
// days of local time, so a day with a change of clock still counts as one. Empty when the text
// is no date.
QString fmtAgo(const QString &isoText, const Clock &clock = systemClock());

}  // namespace lumaret
