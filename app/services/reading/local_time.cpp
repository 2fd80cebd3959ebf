#include "services/reading/local_time.h"

#include <cstdlib>
#include <limits>
#include <string>

namespace lumaret {

namespace {

// localtime_r takes a lock shared by the whole process, so threads reading dates side by side
// would queue on it for every one. This thread remembers its last hour instead: when the zone's
// offset is the same at both ends of an hour and plain arithmetic gives what localtime_r gives
// there, every second of that hour is the same arithmetic (zones never change their offset twice
// within an hour). Other hours, leap-second zones among them, ask localtime_r for each second.
struct ZoneHour {
    qint64 hour = std::numeric_limits<qint64>::min();
    bool uniform = false;
    long offset = 0;
};
thread_local ZoneHour cachedHour;

qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The calendar fields of a local second count (proleptic Gregorian), or nullopt when the year
// does not fit tm.
std::optional<tm> fieldsOf(qint64 local)
{
    const qint64 days = floorDiv(local, 86400);
    const qint64 rest = local - days * 86400;
    // Days to civil date (H. Hinnant's algorithm).
    const qint64 z = days + 719468;
    const qint64 era = floorDiv(z, 146097);
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const qint64 day = doy - (153 * mp + 2) / 5 + 1;
    const qint64 month = mp < 10 ? mp + 3 : mp - 9;
    const qint64 year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    if (year - 1900 < std::numeric_limits<int>::min() || year - 1900 > std::numeric_limits<int>::max())
        return std::nullopt;
    tm out{};
    out.tm_year = int(year - 1900);
    out.tm_mon = int(month - 1);
    out.tm_mday = int(day);
    out.tm_hour = int(rest / 3600);
    out.tm_min = int(rest % 3600 / 60);
    out.tm_sec = int(rest % 60);
    return out;
}

std::optional<tm> libraryFields(qint64 secs)
{
    const time_t t = time_t(secs);
    tm local{};
    if (!localtime_r(&t, &local))
        return std::nullopt;
    return local;
}

bool sameFields(const tm &a, const tm &b)
{
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
           a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

// Whether the arithmetic with this offset gives localtime_r's fields at secs.
bool arithmeticHolds(qint64 secs, long offset)
{
    const auto lib = libraryFields(secs);
    const auto own = fieldsOf(secs + offset);
    return lib && own && lib->tm_gmtoff == offset && sameFields(*lib, *own);
}

ZoneHour studyHour(qint64 hour)
{
    ZoneHour z;
    z.hour = hour;
    const auto start = libraryFields(hour * 3600);
    if (!start)
        return z;
    z.offset = start->tm_gmtoff;
    z.uniform = arithmeticHolds(hour * 3600, z.offset) && arithmeticHolds(hour * 3600 + 3599, z.offset);
    return z;
}

}  // namespace

std::optional<tm> localFields(qint64 secs)
{
    const qint64 hour = floorDiv(secs, 3600);
    if (cachedHour.hour != hour)
        cachedHour = studyHour(hour);
    if (!cachedHour.uniform)
        return libraryFields(secs);
    // Only the date and time fields are filled; the readers use no others.
    const auto out = fieldsOf(secs + cachedHour.offset);
    return out ? out : libraryFields(secs);
}

void followZoneChanges()
{
    thread_local std::string lastZone = "\x01";
    const char *zone = std::getenv("TZ");
    const char *now = zone ? zone : "\x02";
    if (lastZone != now) {
        tzset();
        lastZone = now;
        cachedHour = ZoneHour();
    }
}

}  // namespace lumaret
