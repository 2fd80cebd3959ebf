#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

namespace lumaret {

// A failing SQLite call. code() is the extended result code that the call returned; what()
// carries SQLite's own message, which names no user data.
class SqliteError final : public std::runtime_error {
public:
    SqliteError(int code, const QString &message);
    int code() const { return _code; }

private:
    int _code;
};

class SqliteDb;
class RegularFile;

// One prepared statement. Rows are read one at a time with next(); cells by column index, which
// column() looks up once by name. Owned by the thread that prepared it.
class SqlStatement final {
public:
    enum class Type { Null, Integer, Real, Text, Blob };

    SqlStatement(SqlStatement &&other) noexcept;
    SqlStatement &operator=(SqlStatement &&other) noexcept;
    SqlStatement(const SqlStatement &) = delete;
    SqlStatement &operator=(const SqlStatement &) = delete;
    ~SqlStatement();

    // Steps to the next row; false at the end. Throws SqliteError.
    bool next();
    // Starts the statement over with new text parameters, for running one query many times.
    // Throws SqliteError.
    void rebind(const QStringList &params);

    // Index of the result column with this name (exact, then without regard to ASCII case), or -1.
    int column(const char *name) const;
    int columnCount() const;
    QString columnName(int col) const;

    // Cell accessors never throw; a column index of -1 reads as null.
    Type type(int col) const;
    bool isNull(int col) const { return type(col) == Type::Null; }
    qint64 integer(int col) const;
    double real(int col) const;
    QString text(int col) const;
    QByteArray blob(int col) const;
    // The cell as its own storage class: qint64, double, QString, QByteArray or a null QVariant.
    QVariant value(int col) const;
    // The cell's bytes without a copy (UTF-8 for text), valid until the next step.
    QByteArrayView rawText(int col) const;
    QByteArrayView rawBlob(int col) const;

private:
    friend class SqliteDb;
class RegularFile;
    SqlStatement(sqlite3 *db, sqlite3_stmt *stmt) : _db(db), _stmt(stmt) {}
    sqlite3 *_db = nullptr;
    sqlite3_stmt *_stmt = nullptr;
};

// A database opened read-only. The file is opened as immutable, so reading never creates a
// journal, -wal or -shm file beside it and never changes it. Movable, not copyable; closes on
// destruction. Use from one thread at a time.
class SqliteDb final {
public:
    enum class Sharing {
        OneThread,  // used by one thread at a time: no locking on every call
        Shared      // used by several threads at once: SQLite serialises the calls
    };

    // Throws SqliteError when the file cannot be opened, SQLITE_CANTOPEN when path is not a
    // regular file of its own (a pipe, a device, a folder, a symbolic link). The file read is the
    // one checked, even when something else takes its path's place meanwhile. A file that is not
    // a database opens; the first statement then fails.
    static SqliteDb openReadOnly(const QString &path, Sharing sharing = Sharing::OneThread);
    // The same for a file already open and checked (a backup's file reached by walking from its
    // folder): SQLite reads that very file. file may be closed once this returned.
    static SqliteDb openReadOnly(const RegularFile &file, Sharing sharing = Sharing::OneThread);

    SqliteDb() = default;
    SqliteDb(SqliteDb &&other) noexcept;
    SqliteDb &operator=(SqliteDb &&other) noexcept;
    SqliteDb(const SqliteDb &) = delete;
    SqliteDb &operator=(const SqliteDb &) = delete;
    ~SqliteDb();

    bool isOpen() const { return _db != nullptr; }
    void close();
    // Frees the page cache's unused pages (they are read again when needed): for a connection
    // that stays open, idle or nearly so, beside a large read.
    void releaseCache() const;

    // Prepares sql and binds each parameter, in order, as text. Throws SqliteError.
    SqlStatement prepare(const char *sql, const QStringList &params = {}) const;
    SqlStatement prepare(const QString &sql, const QStringList &params = {}) const;

    // Whether a table of this name exists (schema query; throws SqliteError on a damaged file).
    bool hasTable(const QString &name) const;
    // The column names of a table, empty when the table does not exist.
    QStringList tableColumns(const QString &table) const;

private:
    explicit SqliteDb(sqlite3 *db) : _db(db) {}
    sqlite3 *_db = nullptr;
};

// The file: URI that opens path read-only and immutable.
QString sqliteReadOnlyUri(const QString &path);

// A function called by openReadOnly after it checked the file and before SQLite opens it, with
// the path it was given; null for none. Tests change the file system there; set it while no
// database is being opened.
void setSqliteOpenProbe(void (*probe)(const QString &path));

}  // namespace lumaret
