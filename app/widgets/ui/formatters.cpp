/*
 * Writes dates, times, sizes and counts for the current language, mostly through ICU. Text dates
 * are parsed into local date-times first; the date functions then pass a skeleton, a list of
 * wanted fields, to a shared cache of formatters that lets the language choose order and
 * punctuation. Numbers take a separate path. When ICU reports an error, dates and decimals fall
 * back to a plain Qt form, and a custom pattern gives an empty text.
 */
#include "formatters.h"

#include "l10n/app_localizations.h"
#include "l10n/catalogue_texts.h"

#include <QHash>
#include <QMutex>
#include <map>

#include <unicode/dtptngen.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>

namespace lumaret {

namespace {

// Both libraries hold UTF-16, so the units are copied as they are, without conversion.
QString fromIcu(const icu::UnicodeString &s)
{
    return QString(reinterpret_cast<const QChar *>(s.getBuffer()), s.length());
}

icu::UnicodeString toIcu(const QString &s)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t *>(s.utf16()),
                              static_cast<int32_t>(s.size()));
}

QString currentLocaleName()
{
    return l10n::tr().localeName;
}

// One formatter per language and skeleton, made on first use. Formats run in GMT on the wall
// clock fields of the value, so that the zone of the process never shifts them.
class SkeletonFormats final {
public:
    // Made at the first call and kept until the process ends, so formatters outlive a change of
    // language.
    static SkeletonFormats &instance()
    {
        static SkeletonFormats formats;
        return formats;
    }

    QString format(const QString &localeName, const QString &skeleton, const QDateTime &value)
    {
        // Relabels the same date and time as UTC without converting: 14:07 local becomes 14:07
        // UTC, which the GMT formatter writes as 14:07.
        const QDateTime wall(value.date(), value.time(), Qt::UTC);
        const UDate when = static_cast<UDate>(wall.toMSecsSinceEpoch());
        // Held through the formatting as well as the lookup, so one formatter serves one thread at
        // a time.
        QMutexLocker lock(&_mutex);
        icu::SimpleDateFormat *format = formatFor(localeName, skeleton);
        if (!format)
            return value.toString(Qt::ISODate);
        icu::UnicodeString out;
        format->format(when, out);
        return fromIcu(out);
    }

private:
    // The caller must hold the mutex. The map owns the formatter returned. A failure gives null
    // and is not stored, so the next call tries again.
    icu::SimpleDateFormat *formatFor(const QString &localeName, const QString &skeleton)
    {
        // The language is part of the key, as in "fr|yMMMd", so a switch of language picks another
        // formatter.
        const QString key = localeName + u'|' + skeleton;
        if (auto it = _formats.find(key); it != _formats.end())
            return it->second.get();
        const icu::Locale locale(localeName.toLatin1().constData());
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(locale, status));
        if (U_FAILURE(status))
            return nullptr;
        const icu::UnicodeString pattern = generator->getBestPattern(toIcu(skeleton), status);
        // ICU calls do nothing once status holds an error, so the check below covers the pattern
        // as well as the formatter.
        auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
        if (U_FAILURE(status))
            return nullptr;
        // The formatter takes ownership of the zone. It must stay GMT to match the UTC wall time
        // given to format.
        format->adoptTimeZone(icu::TimeZone::createTimeZone("Etc/GMT"));
        return _formats.emplace(key, std::move(format)).first->second.get();
    }

    QMutex _mutex;
    std::map<QString, std::unique_ptr<icu::SimpleDateFormat>> _formats;
};

QString formatSkeleton(const QString &skeleton, const QDateTime &value)
{
    return SkeletonFormats::instance().format(currentLocaleName(), skeleton, value);
}

// The number patterns "0" and "0.0": no grouping, a fixed count of decimals, halves rounded
// away from zero, the language's decimal separator.
QString formatDecimal(double value, int decimals)
{
    const icu::Locale locale(currentLocaleName().toLatin1().constData());
    UErrorCode status = U_ZERO_ERROR;
    // With one decimal, 1234.56 gives "1234.6" in English and "1234,6" in French.
    const auto formatter = icu::number::NumberFormatter::withLocale(locale)
                               .grouping(UNUM_GROUPING_OFF)
                               .roundingMode(UNUM_ROUND_HALFUP)
                               .precision(icu::number::Precision::fixedFraction(decimals));
    const icu::UnicodeString s = formatter.formatDouble(value, status).toString(status);
    if (U_FAILURE(status))
        return QString::number(value, 'f', decimals);
    return fromIcu(s);
}

}  // namespace

std::optional<QDateTime> parseIsoDateTime(const QString &text)
{
    QString iso = text;
    // Index 10 is the place just after "2024-03-05". A bare date has exactly ten characters and is
    // left alone.
    if (iso.size() > 10 && iso[10] == u' ')
        iso[10] = u'T';
    QDateTime parsed = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    // Later steps read the date and time fields directly, so they must already be local here.
    if (parsed.timeSpec() != Qt::LocalTime)
        parsed = parsed.toLocalTime();
    return parsed;
}

QString fmtDate(const QString &isoText, bool withTime)
{
    const std::optional<QDateTime> when = parseIsoDateTime(isoText);
    if (!when)
        return isoText;
    const QString date = formatSkeleton(QStringLiteral("yMMMd"), *when);
    if (!withTime)
        return date;
    return l10n::tr().fmtDateAtTime(date, fmtTime(*when));
}

QString fmtTime(const QDateTime &dateTime)
{
    return formatSkeleton(QStringLiteral("Hm"), dateTime);
}

QString fmtDayShort(const QDateTime &dateTime)
{
    return formatSkeleton(QStringLiteral("yMd"), dateTime);
}

QString fmtMonthDay(const QDateTime &dateTime)
{
    return formatSkeleton(QStringLiteral("Md"), dateTime);
}

QString fmtMonthYear(const QDateTime &dateTime)
{
    return formatSkeleton(QStringLiteral("yMMMM"), dateTime);
}

// Builds a formatter at each call, outside the cache. The pattern is taken literally, so its order
// and punctuation stay the same in every language.
QString fmtPattern(const QString &pattern, const QDateTime &dateTime)
{
    const icu::Locale locale(currentLocaleName().toLatin1().constData());
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(toIcu(pattern), locale, status);
    if (U_FAILURE(status))
        return QString();
    format.adoptTimeZone(icu::TimeZone::createTimeZone("Etc/GMT"));
    const QDateTime wall(dateTime.date(), dateTime.time(), Qt::UTC);
    icu::UnicodeString out;
    format.format(static_cast<UDate>(wall.toMSecsSinceEpoch()), out);
    return fromIcu(out);
}

QString fmtDayLong(const QDateTime &dateTime)
{
    // Four letters ask for a full name: MMMM for the month, EEEE for the weekday.
    return formatSkeleton(QStringLiteral("yMMMMEEEEd"), dateTime);
}

QString fmtCount(qint64 count)
{
    return CatalogueTexts::forLanguage(currentLocaleName()).locale().formatGrouped(count);
}

// 2,340,000,000 bytes give 2.3 gigabytes, 12,600,000,000 give 13, and 45,600,000 give 46
// megabytes. From 1 to 499,999 bytes the text is "< 1", because rounding would show 0; 500,000
// rounds up to 1, and zero bytes show 0.
QString fmtGb(qint64 bytes)
{
    const double gigabytes = static_cast<double>(bytes) / 1e9;
    if (gigabytes >= 1)
        return l10n::tr().fmtGigabytes(formatDecimal(gigabytes, gigabytes < 10 ? 1 : 0));
    // Something that would round to nothing still takes room.
    if (bytes > 0 && bytes < 500'000)
        return l10n::tr().fmtMegabytes(QStringLiteral("< 1"));
    return l10n::tr().fmtMegabytes(formatDecimal(static_cast<double>(bytes) / 1e6, 0));
}

QString fmtAgo(const QString &isoText, const Clock &clock)
{
    const std::optional<QDateTime> when = parseIsoDateTime(isoText);
    if (!when)
        return QString();
    // Counts midnights, not hours: from 23:50 to 00:10 the next day is one day, hence "yesterday".
    const qint64 days = when->date().daysTo(clock.now().toLocalTime().date());
    const AppLocalizations &tr = l10n::tr();
    // A date in the future gives a count below zero and also reads as today.
    if (days <= 0)
        return tr.fmtToday();
    if (days == 1)
        return tr.fmtYesterday();
    if (days < 30)
        return tr.fmtDaysAgo(static_cast<int>(days));
    // Whole division drops the rest: 59 days are 1 month and 364 are 12; 365 become 1 year.
    if (days < 365)
        return tr.fmtMonthsAgo(static_cast<int>(days / 30));
    return tr.fmtYearsAgo(static_cast<int>(days / 365));
}

}  // namespace lumaret
