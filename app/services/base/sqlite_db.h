#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <memory>
#include <optional>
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

// The cooperative cancellation of the database work of one job (a backup's read, a lookup):
// copies share one flag, which any thread may raise. A statement of a connection opened under it
// (QueryCancelScope) then stops within a millisecond or so, as every later one does, with
// SqliteError SQLITE_INTERRUPT.
class QueryCancel final {
public:
    QueryCancel() : _flag(std::make_shared<std::atomic<bool>>(false)) {}
    void cancel() const { _flag->store(true, std::memory_order_relaxed); }
    bool isCancelled() const { return _flag->load(std::memory_order_relaxed); }

private:
    std::shared_ptr<std::atomic<bool>> _flag;
};

// While alive, the databases that the calling thread opens stop when cancel is raised. Scopes
// nest; each thread has its own, so work handed to another thread carries it there
// (withQueryCancel).
class QueryCancelScope final {
public:
    explicit QueryCancelScope(std::optional<QueryCancel> cancel);
    ~QueryCancelScope();
    QueryCancelScope(const QueryCancelScope &) = delete;
    QueryCancelScope &operator=(const QueryCancelScope &) = delete;

    // The calling thread's innermost cancellation, nullopt outside any scope.
    static std::optional<QueryCancel> current();

private:
    std::optional<QueryCancel> _previous;
};

// work, to be run on another thread under the calling thread's cancellation.
template <typename F>
auto withQueryCancel(F work)
{
    return [cancel = QueryCancelScope::current(), work = std::move(work)]() mutable {
        const QueryCancelScope scope(cancel);
        return work();
    };
}

// How long SQLite may work on one database: the time spent inside its statements (preparing
// them included), summed over the connection's life, may reach baseSeconds plus secondsPerMiB
// for each MiB of the file, so a large phone database gets the time it needs while a small one
// that hides a query without end stops within seconds. Past it, every statement of the
// connection stops with SqliteError SQLITE_INTERRUPT.
// The defaults give the 280 MiB message database of a million messages 59 s, where its reading
// takes under 25 s inside SQLite even on a machine loaded five times over; a file padded to
// hundreds of MiB buys well under a minute.
struct QueryTimeLimit {
    double baseSeconds = 3.0;
    double secondsPerMiB = 0.2;
};
// The limit given to connections opened from now on; tests make it short. Any thread.
QueryTimeLimit queryTimeLimit();
void setQueryTimeLimit(const QueryTimeLimit &limit);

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

    struct Guard;

private:
    friend class SqliteDb;
    SqlStatement(sqlite3 *db, sqlite3_stmt *stmt, std::shared_ptr<Guard> guard)
        : _db(db), _stmt(stmt), _guard(std::move(guard))
    {
    }
    void count(qsizetype bytes) const { _bytes += bytes; }
    sqlite3 *_db = nullptr;
    sqlite3_stmt *_stmt = nullptr;
    std::shared_ptr<Guard> _guard;
    // What this run of the statement gave so far (since the last rebind), against the guard's
    // bounds: rows stepped to, bytes of text and blob cells read.
    qint64 _rows = 0;
    mutable qint64 _bytes = 0;
};

// A database opened read-only. The file is opened as immutable, so reading never creates a
// journal, -wal or -shm file beside it and never changes it. Movable, not copyable; closes on
// destruction. Use from one thread at a time.
//
// Whatever its schema makes of a query, work on it is bounded by the file's size: its time
// (QueryTimeLimit), the rows one run of a statement gives (half the file's bytes plus 100,000)
// and the text and blob bytes read from one run (four times the file plus 64 MiB), and no single
// value is longer than the file plus 1 MiB. Past a bound, or once the cancellation it was opened
// under is raised, steps throw SqliteError SQLITE_INTERRUPT. Preparing is bounded too: views are
// switched off (a statement naming one fails to prepare), compound terms, expression depth and
// statement length are limited, and a statement whose program would grow past what any query of
// the readers needs throws SqliteError SQLITE_INTERRUPT, the connection then being spent as for
// a query without end.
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
    // The very file this connection reads, as a descriptor of its own (never opened again by
    // path), for further connections that must read that same file: openReadOnly(file). Throws
    // SqliteError SQLITE_CANTOPEN when the connection is closed. Call from the thread that uses
    // this connection; the file may then be handed to any thread.
    RegularFile file() const;
    // Frees the page cache's unused pages (they are read again when needed): for a connection
    // that stays open, idle or nearly so, beside a large read.
    void releaseCache() const;

    // Prepares sql and binds each parameter, in order, as text. Throws SqliteError.
    SqlStatement prepare(const char *sql, const QStringList &params = {}) const;
    SqlStatement prepare(const QString &sql, const QStringList &params = {}) const;

    // Whether a statement of this connection was stopped for running past a bound of its size
    // (not for a cancellation): the database is then unusable for the rest of its life.
    bool overran() const;

    // Whether a table of this name exists (schema query; throws SqliteError on a damaged file).
    bool hasTable(const QString &name) const;
    // Throws SqliteError SQLITE_CORRUPT, as for a damaged file, when one of tables (named as
    // SQLite resolves names, without regard to ASCII case) is anything but an ordinary table of
    // the file: a view, a virtual table, or a table with a column computed as it is read. Those
    // run what the file's schema says, and SQLite expands some of them while it prepares a
    // statement, where neither the time bound nor a cancellation reaches. A table the schema
    // lacks, or a file whose schema cannot be read at all, is left to the queries, which fail as
    // they would have. Only the schema's own rows are read: nothing those objects would run is
    // prepared. Call it before preparing any query that names tables.
    void requireOrdinaryTables(const QList<const char *> &tables) const;
    // The column names of a table, empty when the table does not exist.
    QStringList tableColumns(const QString &table) const;

private:
    // Whether name is an ordinary table, objects being the schema's lookup by name; nullopt when
    // the schema has no table or view of that name.
    std::optional<bool> _isOrdinaryTable(SqlStatement &objects, const QString &name) const;
    SqliteDb(sqlite3 *db, std::shared_ptr<SqlStatement::Guard> guard, QString path)
        : _db(db), _guard(std::move(guard)), _path(std::move(path))
    {
    }
    sqlite3 *_db = nullptr;
    std::shared_ptr<SqlStatement::Guard> _guard;
    QString _path;  // the file's path when it was opened, for messages
};

// The file: URI that opens path read-only and immutable.
QString sqliteReadOnlyUri(const QString &path);

// A function called by openReadOnly after it checked the file and before SQLite opens it, with
// the path it was given; null for none. Tests change the file system there; set it while no
// database is being opened.
void setSqliteOpenProbe(void (*probe)(const QString &path));

}  // namespace lumaret
