#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSet>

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

// What takes a table's place: views whose queries never end (rows without end, nothing without
// end, a cross join of billions of rows), views that SQLite expands while it prepares (a UNION ALL
// of the view below with itself, 16 levels deep; four such chains joined), a full-text table (a
// virtual table) over rows without end or over the table's own rows, a view named in another
// case, and the table itself with columns computed from one another, each twice.
enum class Shape {
    EndlessRows,
    EndlessSilence,
    CrossJoin,
    UnionChain,
    FourChainsJoined,
    TextIndexOverEndless,
    TextIndex,
    OtherCase,
    ComputedColumns,
};

const char *nameOf(Shape s) {
    switch (s) {
        case Shape::EndlessRows:
            return "rows without end";
        case Shape::EndlessSilence:
            return "a query without end";
        case Shape::CrossJoin:
            return "a cross join";
        case Shape::UnionChain:
            return "a union chain 16 deep";
        case Shape::FourChainsJoined:
            return "four union chains joined";
        case Shape::TextIndexOverEndless:
            return "a full-text table over rows without end";
        case Shape::TextIndex:
            return "a full-text table over the rows";
        case Shape::OtherCase:
            return "a view named in upper case";
        case Shape::ComputedColumns:
            return "computed columns";
    }
    return "";
}

constexpr const char *kEndless = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) ";

QString replacement(Shape shape, const QString &table, const QStringList &columns) {
    const QString rows = table + "_rows";
    QString sql = QStringLiteral("ALTER TABLE \"%1\" RENAME TO \"%2\";").arg(table, rows);
    // The full-text table's own row id stands for a ROWID column.
    QStringList quoted;
    for (const QString &c : columns) {
        if (c.compare(QLatin1String("rowid"), Qt::CaseInsensitive) != 0)
            quoted << '"' + c + '"';
    }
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
        case Shape::UnionChain:
            return sql + unionChainSql(rows, "c0_", 16) +
                   QStringLiteral("CREATE VIEW \"%1\" AS SELECT * FROM c0_15;").arg(table);
        case Shape::FourChainsJoined:
            return sql + unionChainSql(rows, "c0_", 16) + unionChainSql(rows, "c1_", 16) +
                   unionChainSql(rows, "c2_", 16) + unionChainSql(rows, "c3_", 16) +
                   QStringLiteral(
                       "CREATE VIEW \"%1\" AS SELECT a.* FROM c0_15 a, c1_15 b, c2_15 c, "
                       "c3_15 d;")
                       .arg(table);
        case Shape::TextIndexOverEndless:
            return sql + QStringLiteral(
                             "CREATE VIEW endless AS %1 SELECT r.*, n.i AS endless_id "
                             "FROM n, \"%2\" r;"
                             "CREATE VIRTUAL TABLE \"%3\" USING fts5(%4, content='endless', "
                             "content_rowid='endless_id');")
                             .arg(kEndless, rows, table, quoted.join(", "));
        case Shape::TextIndex:
            return sql + QStringLiteral(
                             "CREATE VIRTUAL TABLE \"%1\" USING fts5(%2);"
                             "INSERT INTO \"%1\" SELECT %2 FROM \"%3\";")
                             .arg(table, quoted.join(", "), rows);
        case Shape::OtherCase:
            return sql + QStringLiteral("CREATE VIEW \"%1\" AS SELECT * FROM \"%2\";")
                             .arg(table.toUpper(), rows);
        case Shape::ComputedColumns: {
            // The same columns and rows, and 41 more computed from one another.
            QStringList names;
            for (const QString &c : columns)
                names << '"' + c + '"';
            QString computed = "g0 AS (1)";
            for (int i = 1; i <= 40; ++i)
                computed += QStringLiteral(", g%1 AS (g%2 + g%2)").arg(i).arg(i - 1);
            return sql + QStringLiteral("CREATE TABLE \"%1\" (%2, %3);"
                                        "INSERT INTO \"%1\" (%2) SELECT %2 FROM \"%4\";")
                             .arg(table, names.join(", "), computed, rows);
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

const Target kMessages{"sms", phone::smsDomain, phone::smsPath, "message"};
const Target kCatalogue{nullptr, {}, {}, "Files"};

// Every table a reader queries, with the catalogue's.
QList<Target> everyTable() {
    return {
        kMessages,
        {"sms", phone::smsDomain, phone::smsPath, "handle"},
        {"sms", phone::smsDomain, phone::smsPath, "chat"},
        {"sms", phone::smsDomain, phone::smsPath, "chat_message_join"},
        {"sms", phone::smsDomain, phone::smsPath, "message_attachment_join"},
        {"sms", phone::smsDomain, phone::smsPath, "attachment"},
        {"whatsapp", phone::whatsappDomain, phone::whatsappPath, "ZWAMESSAGE"},
        {"whatsapp", phone::whatsappDomain, phone::whatsappPath, "ZWACHATSESSION"},
        {"whatsapp", phone::whatsappDomain, phone::whatsappPath, "ZWAMEDIAITEM"},
        {"calls", phone::smsDomain, phone::callsPath, "ZCALLRECORD"},
        {"contacts", phone::smsDomain, phone::contactsPath, "ABPerson"},
        {"contacts", phone::smsDomain, phone::contactsPath, "ABMultiValue"},
        {"notes", phone::notesDomain, phone::notesPath, "ZICCLOUDSYNCINGOBJECT"},
        {"notes", phone::notesDomain, phone::notesPath, "ZICNOTEDATA"},
        {"calendar", phone::smsDomain, phone::calendarPath, "CalendarItem"},
        {"calendar", phone::smsDomain, phone::calendarPath, "Location"},
        {"calendar", phone::smsDomain, phone::calendarPath, "Calendar"},
        {"safari", phone::smsDomain, phone::safariPath, "history_visits"},
        {"safari", phone::smsDomain, phone::safariPath, "history_items"},
        {"photos", phone::photosDomain, phone::photosPath, "ZASSET"},
        kCatalogue,
    };
}

QString databaseOf(const FixtureBackup &b, const Target &t) {
    return t.cat ? b.storedPath(FixtureBackup::fileIdFor(t.domain, t.path))
                 : b.dir() + "/Manifest.db";
}

QStringList columnsOf(const QString &path, const char *table) {
    return SqliteDb::openReadOnly(path).tableColumns(QString::fromLatin1(table));
}

SampleSize smallSize() {
    SampleSize size;
    size.smsMessages = 40;
    size.smsAttachments = 2;
    size.whatsappMessages = 20;
    size.contacts = 6;
    return size;
}

// The read ended with only t's category in error, as code says, and every other one read; for
// the catalogue, the read itself failed with code.
void expectOnlyItsCategoryFailed(const QString &dir, const Target &t, int code) {
    QElapsedTimer timer;
    timer.start();
    if (!t.cat) {
        try {
            readBackupData(dir, std::nullopt);
            ADD_FAILURE() << "read a backup whose catalogue is refused";
        } catch (const SqliteError &e) {
            EXPECT_EQ(e.code(), code);
        }
        EXPECT_LT(timer.elapsed(), 5000);
        return;
    }
    const ReportData d = readBackupData(dir, std::nullopt);
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(d.errors.value(t.cat), QStringLiteral("sqlite %1").arg(code));
    EXPECT_EQ(d.errors.size(), 1) << d.errors.keys().join(",").toStdString();
    EXPECT_EQ(d.count(t.cat), 0);
    for (const QString &other : kCategoryKeys) {
        if (other != QLatin1String(t.cat)) {
            EXPECT_GT(d.count(other), 0) << other.toStdString();
        }
    }
}

}  // namespace

// Whatever but an ordinary table stands where a reader queries one, the category whose database it
// is fails as a damaged database does, before any of its queries is prepared, so neither a query
// without end nor a view that explodes when prepared runs; the others are read. The catalogue
// refused makes the whole backup unreadable. No time limit is set short: the default one is never
// reached.
TEST(UnendingQueries, AnythingButAnOrdinaryTableFailsItsCategoryAtOnce) {
    QList<std::pair<Target, Shape>> cases;
    // Every shape where the messages and the catalogue's files are; a view or a virtual table in
    // the place of every other table read, in turn.
    for (const Shape shape :
         {Shape::EndlessRows, Shape::EndlessSilence, Shape::CrossJoin, Shape::UnionChain,
          Shape::FourChainsJoined, Shape::TextIndexOverEndless, Shape::TextIndex, Shape::OtherCase,
          Shape::ComputedColumns}) {
        cases.append({kMessages, shape});
        cases.append({kCatalogue, shape});
    }
    bool view = true;
    for (const Target &t : everyTable()) {
        if (qstrcmp(t.table, kMessages.table) != 0 && qstrcmp(t.table, kCatalogue.table) != 0) {
            cases.append({t, view ? Shape::EndlessSilence : Shape::TextIndex});
            view = !view;
        }
    }
    // One backup, each case's database put back as it was after its read.
    TempDir tmp;
    FixtureBackup b(tmp.path("b"));
    b.writeManifestPlist(false);
    writeSampleBackup(b, smallSize());
    for (const auto &[t, shape] : cases) {
        SCOPED_TRACE(std::string(t.table) + ": " + nameOf(shape));
        const QString db = databaseOf(b, t);
        const QString saved = tmp.path("saved.db");
        ASSERT_TRUE(QFile::copy(db, saved));
        runSqlScript(db, replacement(shape, t.table, columnsOf(db, t.table)));
        expectOnlyItsCategoryFailed(b.dir(), t, SQLITE_CORRUPT);
        ASSERT_TRUE(QFile::remove(db) && QFile::rename(saved, db));
    }
}

// Ordinary tables whose statistics claim them nearly empty make SQLite scan the joined table once
// per row, over ten seconds for 20,000 contacts: the time bound stops that query, the category is
// marked not read, the others are read.
TEST(UnendingQueries, AJoinScannedOncePerRowStopsAtTheTimeBound) {
    const ScopedTimeLimit limit({0.25, 0.0});
    TempDir tmp;
    FixtureBackup b(tmp.path("b"));
    b.writeManifestPlist(false);
    writeSampleBackup(b, smallSize());
    const Target contacts{"contacts", phone::smsDomain, phone::contactsPath, "ABPerson"};
    runSqlScript(databaseOf(b, contacts), contactsScannedPerRow);
    expectOnlyItsCategoryFailed(b.dir(), contacts, SQLITE_INTERRUPT);
}

// The phones' databases carry full-text tables, views and triggers beside the tables the readers
// query, and none of them is ever queried: every category, the catalogue included, reads in full
// exactly as without them, with the phones' full set of indexes.
TEST(UnendingQueries, SearchTablesViewsAndTriggersBesideTheTablesChangeNothing) {
    TempDir tmp;
    SampleSize size = smallSize();
    size.indexes = MessageIndexes::Phone;
    FixtureBackup plain(tmp.path("plain"));
    plain.writeManifestPlist(false);
    writeSampleBackup(plain, size);
    FixtureBackup b(tmp.path("b"));
    b.writeManifestPlist(false);
    writeSampleBackup(b, size);
    QSet<QString> done;
    for (const Target &t : everyTable()) {
        const QString db = databaseOf(b, t);
        if (done.contains(db))
            continue;
        done.insert(db);
        QStringList text;
        for (const QString &c : columnsOf(db, t.table)) {
            if (c.compare(QLatin1String("rowid"), Qt::CaseInsensitive) != 0)
                text << '"' + c + '"';
        }
        runSqlScript(db, QStringLiteral(
                             "CREATE VIRTUAL TABLE search_index USING fts5(%1, content='%2');"
                             "INSERT INTO search_index(search_index) VALUES ('rebuild');"
                             "CREATE VIEW recent AS SELECT * FROM \"%2\" LIMIT 5;"
                             "CREATE TABLE changes (n INTEGER);"
                             "CREATE TRIGGER counted AFTER INSERT ON \"%2\" BEGIN "
                             "INSERT INTO changes VALUES (1); END;")
                             .arg(text.join(", "), QString::fromLatin1(t.table)));
    }
    const ReportData expected = readBackupData(plain.dir(), std::nullopt);
    const ReportData d = readBackupData(b.dir(), std::nullopt);
    EXPECT_TRUE(d.errors.isEmpty()) << d.errors.keys().join(",").toStdString();
    for (const QString &cat : kCategoryKeys) {
        EXPECT_GT(d.count(cat), 0) << cat.toStdString();
        EXPECT_EQ(d.count(cat), expected.count(cat)) << cat.toStdString();
    }
    ASSERT_EQ(d.sms.size(), expected.sms.size());
    for (qsizetype i = 0; i < d.sms.size(); ++i)
        EXPECT_EQ(d.sms[i].text, expected.sms[i].text);
}
