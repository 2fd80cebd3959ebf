/*
 * Turns short strings into the report's row types and builds an index from them, so tests can
 * describe a backup without files. Direction is fixed by the helper: SMS rows are received,
 * WhatsApp rows are sent.
 */
#pragma once

#include "l10n/app_localizations.h"
#include "screens/report/report_data_model.h"

#include <QDateTime>

#include <optional>

// Small in-memory records for the report's tests.
namespace lumaret::test {

inline LocalStamp stamp(const QString &text)
{
    return LocalStamp::fromText(text);
}

// An empty string becomes "no name", so tests can leave the argument out and still get an unset
// field.
inline std::optional<QString> optName(const QString &name)
{
    return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
}

inline MediaItem medium(const QString &kind)
{
    return MediaItem{kind, QStringLiteral("/media/") + kind, QStringLiteral("bin"), kind, {}};
}

inline SmsRow sms(const QString &when, const QString &contact, const QString &handle,
                  const QString &text, const QString &name = {}, QList<MediaItem> media = {})
{
    return SmsRow{stamp(when), stored::received, contact, handle, text, std::move(media),
                  optName(name)};
}

inline WhatsappRow whatsapp(const QString &when, const QString &chat, const QString &text,
                            const QString &name = {}, const QString &number = {},
                            QList<MediaItem> media = {})
{
    return WhatsappRow{stamp(when), stored::sent, chat, optName(number), text, std::move(media),
                       optName(name)};
}

inline CallRow call(const QString &when, const QString &direction, const QString &number,
                    const QString &name = {})
{
    return CallRow{stamp(when), direction, number, QStringLiteral("0:42"), optName(name)};
}

// The index gets the texts of the language current at this call, so set the language first.
inline std::shared_ptr<const ReportIndex> indexOf(ReportData data)
{
    return ReportIndex::build(std::move(data), l10n::tr());
}

// Midnight in local time, the form the date filters take.
inline QDateTime localDay(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(0, 0));
}

inline ReportFilters filtersFor(const QString &cat)
{
    ReportFilters f;
    f.cat = cat;
    return f;
}

}  // namespace lumaret::test
