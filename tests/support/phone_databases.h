#pragma once

#include "support/fixture_backup.h"

#include <QList>
#include <QString>
#include <QVariant>

namespace lumaret::test {

// Where the phone keeps each database inside a backup.
namespace phone {
inline const QString smsDomain = QStringLiteral("HomeDomain");
inline const QString smsPath = QStringLiteral("Library/SMS/sms.db");
inline const QString whatsappDomain =
    QStringLiteral("AppDomainGroup-group.net.whatsapp.WhatsApp.shared");
inline const QString whatsappPath = QStringLiteral("ChatStorage.sqlite");
inline const QString callsPath = QStringLiteral("Library/CallHistoryDB/CallHistory.storedata");
inline const QString contactsPath = QStringLiteral("Library/AddressBook/AddressBook.sqlitedb");
inline const QString calendarPath = QStringLiteral("Library/Calendar/Calendar.sqlitedb");
inline const QString notesDomain = QStringLiteral("AppDomainGroup-group.com.apple.notes");
inline const QString notesPath = QStringLiteral("NoteStore.sqlite");
inline const QString safariPath = QStringLiteral("Library/Safari/History.db");
inline const QString photosDomain = QStringLiteral("CameraRollDomain");
inline const QString photosPath = QStringLiteral("Media/PhotoData/Photos.sqlite");
}  // namespace phone

// The tables of the phone's databases with their real names and columns (the columns the
// application reads plus the usual neighbours).
namespace schema {
extern const char *const sms;
extern const char *const whatsapp;
extern const char *const calls;
extern const char *const contacts;
extern const char *const calendar;
extern const char *const notes;
extern const char *const safari;
extern const char *const photos;        // ZASSET, current phones
extern const char *const photosLegacy;  // ZGENERICASSET, iOS 13 and earlier
}  // namespace schema

// Run on an address book of the schema above: the index its join searches is dropped, 20,000
// contacts with a value each are added, and statistics (sqlite_stat1, read with the schema) claim
// both tables hold one row, so SQLite scans the values once per contact. Ordinary tables of under
// 1 MB whose reading then takes over ten seconds inside SQLite.
extern const char *const contactsScannedPerRow;

// Views <prefix>0 .. <prefix><levels - 1> over the table rows, each the UNION ALL of the one below
// with itself: SQLite would expand the last into 2^levels copies of rows while preparing.
QString unionChainSql(const QString &rows, const QString &prefix, int levels);

// Collects rows per table and writes them as one database file into a backup.
class PhoneDb {
public:
    explicit PhoneDb(const char *schemaSql) : _schema(QString::fromUtf8(schemaSql)) {}

    // Adds a row; columns name the values in order.
    void insert(const QString &table, const QStringList &columns, const QVariantList &values);
    // Extra SQL run after the schema, before the rows (for odd layouts in tests).
    void addSql(const QString &sql) { _extraSql += sql; }

    // Writes the database to path (a new file).
    void writeTo(const QString &path) const;
    // Stores the database in the backup under domain and relativePath; returns its file id.
    QString addTo(FixtureBackup &backup, const QString &domain, const QString &relativePath) const;

private:
    struct Batch {
        QString table;
        QStringList columns;
        QList<QVariantList> rows;
    };
    QString _schema;
    QString _extraSql;
    QList<Batch> _batches;
};

// Timestamps as the phone stores them: seconds since 2001-01-01 UTC, and nanoseconds.
double appleSeconds(const QDateTime &utc);
qint64 appleNanos(const QDateTime &utc);

}  // namespace lumaret::test
