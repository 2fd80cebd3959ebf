#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QTime>

#include <optional>

namespace lumaret {

// One message as the remote service reads it: its id, day stamp, author alias and masked text.
struct AiRow {
    qint64 id = 0;
    QString day;
    QString author;
    QString text;

    friend bool operator==(const AiRow &, const AiRow &) = default;
};

// The texts the remote service reads are French whatever the interface language.

// A local clock reading of a record.
struct ServiceStamp {
    QDate date;
    QTime time;
};

// A record's local "yyyy-MM-dd HH:mm:ss" (or "yyyy-MM-dd HH:mm", or with "T" for the first blank);
// nullopt for anything else or a date or time that does not exist.
std::optional<ServiceStamp> parseServiceStamp(const QString &text);

// "2024-03-04 lun. 09:00": the date, the French weekday abbreviation and the time to the minute.
// A text that does not read as a date and time comes back as it is, cut to 16 characters.
QString frenchDayStamp(const QString &datetime);

// The French statistics block of the rows (oldest first): the period, the counts per author, the
// median reply delays, the night messages, the attachments and the counts per month. Empty
// without rows. Reply delays count real elapsed time in the local time zone.
QString statisticsBlock(const QList<AiRow> &rows);

}  // namespace lumaret
