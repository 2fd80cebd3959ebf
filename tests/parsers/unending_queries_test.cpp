#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QElapsedTimer>

#include "services/base/sqlite_db.h"
#include "services/reading/backup_reader.h"
#include "support/fixture_backup.h"
#include "support/phone_databases.h"
#include "support/sample_backup.h"
#include "support/sqlite_writer.h"
#include "support/scoped_time_limit.h"
#include "support/temp_home.h"

using namespace lumaret;
using namespace lumaret::test;

namespace {

// What takes a table's place: its rows repeated without end, a query without end that gives
// nothing, a cross join of a billion rows that gives nothing, and a full-text table (a virtual
// table SQLite makes itself) whose content is rows without end.
enum class Shape { EndlessRows, EndlessSilence, CrossJoin, TextIndexOverEndless };

const char *nameOf(Shape s) {
    switch (s) {
        case Shape::EndlessRows:
            return "rows without end";
        case Shape::EndlessSilence:
            return "a query without end";
        case Shape::CrossJoin:
            return "a cross join";
        case Shape::TextIndexOverEndless:
            return "a full-text table over rows without end";
    }
    return "";
}

constexpr const char *kEndless = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) ";

QString replacement(Shape shape, const QString &table, const QStringList &columns) {
    const QString rows = table + "_rows";
    QString sql = QStringLiteral("ALTER TABLE \"%1\" RENAME TO \"%2\";").arg(table, rows);
    switch (shape) {
        case Shape::EndlessRows:
            return sql + QStringLiteral("CREATE VIEW \"%1\" AS %2 SELECT r.* FROM n, \"%3\" r;")
                             .arg(table, kEndless, rows);
        case Shape::EndlessSilence:
            return sql + QStringLiteral(
                             "CREATE VIEW \"%1\" AS %2 SELECT r.* FROM n, \"%3\" r "
                             "WHERE n.i < 0;")
                             .arg(table, kEndless, rows);
        case Shape::CrossJoin:
            return sql + QStringLiteral(
                             "CREATE TABLE pad (x INTEGER);"
                             "INSERT INTO pad %1 SELECT i FROM n LIMIT 2000;"
                             "CREATE VIEW \"%2\" AS SELECT r.* FROM \"%3\" r, pad a, pad b, "
                             "pad c WHERE a.x + b.x + c.x < 0;")
                             .arg(kEndless, table, rows);
        case Shape::TextIndexOverEndless: {
            // The full-text table's own row id stands for a ROWID column.
            QStringList quoted;
            for (const QString &c : columns) {
                if (c.compare(QLatin1String("rowid"), Qt::CaseInsensitive) != 0)
                    quoted << '"' + c + '"';
            }
            return sql + QStringLiteral(
                             "CREATE VIEW endless AS %1 SELECT r.*, n.i AS endless_id "
                             "FROM n, \"%2\" r;"
                             "CREATE VIRTUAL TABLE \"%3\" USING fts5(%4, content='endless', "
                             "content_rowid='endless_id');")
                             .arg(kEndless, rows, table, quoted.join(", "));
        }
    }
    return sql;
}

struct Target {
    const char *cat;  // nullptr: the catalogue
    QString domain;
    QString path;
    const char *table;
};

QList<Target> targets() {
    return {
        {"sms", phone::smsDomain, phone::smsPath, "message"},
        {"sms", phone::smsDomain, phone::smsPath, "handle"},
        {"sms", phone::smsDomain, phone::smsPath, "chat"},
        {"whatsapp", phone::whatsappDomain, phone::whatsappPath, "ZWAMESSAGE"},
        {"calls", phone::smsDomain, phone::callsPath, "ZCALLRECORD"},
        {"contacts", phone::smsDomain, phone::contactsPath, "ABPerson"},
        {"notes", phone::notesDomain, phone::notesPath, "ZICCLOUDSYNCINGOBJECT"},
        {"calendar", phone::smsDomain, phone::calendarPath, "CalendarItem"},
        {"safari", phone::smsDomain, phone::safariPath, "history_visits"},
        {"photos", phone::photosDomain, phone::photosPath, "ZASSET"},
        {nullptr, {}, {}, "Files"},
    };
}

QStringList columnsOf(const QString &path, const char *table) {
    return SqliteDb::openReadOnly(path).tableColumns(QString::fromLatin1(table));
}

}  // namespace

// Whatever takes the place of a table that a reader queries, the read ends within moments: the
// category whose database it is is reported as not read, the others are read. A catalogue that
// does so makes the whole backup unreadable.
TEST(UnendingQueries, EndWithTheirCategoryNotReadAndTheOthersRead) {
    const ScopedTimeLimit limit({0.25, 0.0});
    SampleSize size;
    size.smsMessages = 40;
    size.smsAttachments = 2;
    size.whatsappMessages = 20;
    size.contacts = 6;
    for (const Target &t : targets()) {
        for (const Shape shape : {Shape::EndlessRows, Shape::EndlessSilence, Shape::CrossJoin,
                                  Shape::TextIndexOverEndless}) {
            SCOPED_TRACE(std::string(t.table) + ": " + nameOf(shape));
            TempDir tmp;
            FixtureBackup b(tmp.path("b"));
            b.writeManifestPlist(false);
            writeSampleBackup(b, size);
            const QString db = t.cat ? b.storedPath(FixtureBackup::fileIdFor(t.domain, t.path))
                                     : b.dir() + "/Manifest.db";
            runSqlScript(db, replacement(shape, t.table, columnsOf(db, t.table)));

            QElapsedTimer timer;
            timer.start();
            if (!t.cat) {
                try {
                    readBackupData(b.dir(), std::nullopt);
                    ADD_FAILURE() << "read a backup whose catalogue has no end";
                } catch (const SqliteError &e) {
                    EXPECT_EQ(e.code(), SQLITE_INTERRUPT);
                }
                EXPECT_LT(timer.elapsed(), 10000);
                continue;
            }
            const ReportData d = readBackupData(b.dir(), std::nullopt);
            EXPECT_LT(timer.elapsed(), 10000);
            EXPECT_EQ(d.errors.value(t.cat), "sqlite 9");
            EXPECT_EQ(d.errors.size(), 1) << d.errors.keys().join(",").toStdString();
            EXPECT_EQ(d.count(t.cat), 0);
            for (const QString &other : kCategoryKeys) {
                if (other != QLatin1String(t.cat)) {
                    EXPECT_GT(d.count(other), 0) << other.toStdString();
                }
            }
        }
    }
}

// A full-text table beside the messages, as some phone databases keep, changes nothing.
TEST(UnendingQueries, AFullTextTableBesideTheMessagesChangesNothing) {
    TempDir tmp;
    FixtureBackup b(tmp.path("b"));
    b.writeManifestPlist(false);
    SampleSize size;
    size.smsMessages = 40;
    size.smsAttachments = 0;
    writeSampleBackup(b, size);
    const QString db = b.storedPath(FixtureBackup::fileIdFor(phone::smsDomain, phone::smsPath));
    runSqlScript(db,
                 "CREATE VIRTUAL TABLE message_search USING fts5(text, content='message', "
                 "content_rowid='ROWID');"
                 "INSERT INTO message_search(message_search) VALUES ('rebuild');");
    const ReportData d = readBackupData(b.dir(), std::nullopt);
    EXPECT_TRUE(d.errors.isEmpty()) << d.errors.keys().join(",").toStdString();
    EXPECT_EQ(d.sms.size(), 40);
}
