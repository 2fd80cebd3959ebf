/*
 * Runs SQL scripts and bulk inserts against a database file through the SQLite C API. Each
 * function opens its own Db, which closes the connection when the scope ends, and reports an SQL
 * error as std::runtime_error. The two inserting functions work in a single transaction: SQLite
 * rolls it back when the connection closes without COMMIT, so a failed insert leaves none of their
 * rows.
 */
#include "sqlite_writer.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <QVariant>

#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace lumaret::test {

namespace {

struct Db {
    sqlite3 *db = nullptr;
    explicit Db(const QString &path)
    {
        if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK)
            fail("open");
        // Fixtures are thrown away: no need to wait for the disk.
        exec("PRAGMA synchronous=OFF");
    }
    // sqlite3_close refuses while a prepared statement is still alive, so callers finalize theirs
    // first.
    ~Db() { sqlite3_close(db); }
    [[noreturn]] void fail(const char *what) const
    {
        throw std::runtime_error(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "?"));
    }
    void exec(const QByteArray &sql) const
    {
        char *err = nullptr;
        if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, &err) != SQLITE_OK) {
            const std::string msg = err ? err : "exec";
            sqlite3_free(err);
            throw std::runtime_error(msg);
        }
    }
};

void bind(sqlite3_stmt *st, int i, const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr: sqlite3_bind_null(st, i); break;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Bool: sqlite3_bind_int64(st, i, v.toLongLong()); break;
    case QMetaType::Double:
    case QMetaType::Float: sqlite3_bind_double(st, i, v.toDouble()); break;
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        // SQLITE_TRANSIENT makes SQLite take its own copy; b is gone before the statement runs.
        sqlite3_bind_blob(st, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        break;
    }
    default: {
        // A null QString still has its own type, so it gets past the null cases above.
        if (v.isNull()) {
            sqlite3_bind_null(st, i);
            break;
        }
        const QByteArray t = v.toString().toUtf8();
        sqlite3_bind_text(st, i, t.constData(), int(t.size()), SQLITE_TRANSIENT);
    }
    }
}

}  // namespace

void runSqlScript(const QString &path, const QString &sql)
{
    // No transaction is opened here: statements before a failing one stay in effect unless the
    // script opens its own.
    Db db(path);
    db.exec(sql.toUtf8());
}

void insertBatches(const QString &path, const QList<InsertBatch> &batches)
{
    Db db(path);
    db.exec("BEGIN");
    QHash<QString, sqlite3_stmt *> prepared;
    auto finalizeAll = [&prepared] {
        for (sqlite3_stmt *st : std::as_const(prepared))
            sqlite3_finalize(st);
    };
    try {
        for (const InsertBatch &b : batches) {
            // Batches with the same SQL share one statement: a new key starts as a null pointer,
            // which the prepare fills in through the reference.
            sqlite3_stmt *&st = prepared[b.sql];
            if (!st && sqlite3_prepare_v2(db.db, b.sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
                db.fail("prepare");
            for (const QVariantList &row : b.rows) {
                sqlite3_reset(st);
                // A reset keeps the old bindings; without this, a row shorter than the last would
                // repeat its values.
                sqlite3_clear_bindings(st);
                for (int i = 0; i < row.size(); ++i)
                    bind(st, i + 1, row[i]);
                if (sqlite3_step(st) != SQLITE_DONE)
                    db.fail("step");
            }
        }
    } catch (...) {
        // Statements go first, so that Db can close the connection and drop the transaction.
        finalizeAll();
        throw;
    }
    finalizeAll();
    db.exec("COMMIT");
}

void insertRows(const QString &path, const QString &sql, const QList<QVariantList> &rows)
{
    Db db(path);
    db.exec("BEGIN");
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db.db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
        db.fail("prepare");
    for (const QVariantList &row : rows) {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        for (int i = 0; i < row.size(); ++i)
            bind(st, i + 1, row[i]);
        if (sqlite3_step(st) != SQLITE_DONE) {
            sqlite3_finalize(st);
            db.fail("step");
        }
    }
    sqlite3_finalize(st);
    db.exec("COMMIT");
}

}  // namespace lumaret::test
