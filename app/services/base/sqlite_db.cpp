#include "sqlite_db.h"

#include "services/base/descriptor_vfs.h"
#include "services/base/fs_error.h"
#include "services/base/regular_file.h"

#include <QUrl>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <utility>

#include <fcntl.h>

namespace lumaret {

// The bounds of one connection and what it spent of them. The time fields are touched only by the
// thread stepping a statement, which holds the connection (its mutex, or the one-thread contract).
struct SqlStatement::Guard {
    std::optional<QueryCancel> cancel;
    qint64 budgetNs = 0;
    qint64 rowLimit = 0;
    qint64 byteLimit = 0;
    qint64 spentNs = 0;
    qint64 stepStartNs = 0;
    std::atomic<bool> overran{false};
};

namespace {

using Guard = SqlStatement::Guard;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Why a step of this connection may not run, or null.
const char *refusal(const Guard &g)
{
    if (g.cancel && g.cancel->isCancelled())
        return "query cancelled";
    if (g.overran.load(std::memory_order_relaxed))
        return "query stopped: past the bounds of its database";
    return nullptr;
}

// Called by SQLite every kProgressOps virtual-machine steps of a statement: a non-zero answer
// interrupts it. Time counts only inside the steps, so a reader that converts rows slowly between
// them (or waits for the shared connection's lock) spends nothing of the budget.
constexpr int kProgressOps = 1000;
int onProgress(void *guard)
{
    auto *g = static_cast<Guard *>(guard);
    if (g->cancel && g->cancel->isCancelled())
        return 1;
    if (g->spentNs + (nowNs() - g->stepStartNs) > g->budgetNs) {
        g->overran.store(true, std::memory_order_relaxed);
        return 1;
    }
    return 0;
}

std::atomic<double> limitBase{QueryTimeLimit().baseSeconds};
std::atomic<double> limitPerMiB{QueryTimeLimit().secondsPerMiB};

thread_local std::optional<QueryCancel> currentCancel;

// The bounds of a connection to a file of this size, under the calling thread's cancellation.
std::shared_ptr<Guard> guardFor(qint64 size)
{
    auto g = std::make_shared<Guard>();
    g->cancel = currentCancel;
    const double mib = double(std::max<qint64>(size, 0)) / (1 << 20);
    const double seconds = limitBase.load() + limitPerMiB.load() * mib;
    g->budgetNs = qint64(std::min(seconds, 1e9) * 1e9);
    g->rowLimit = 100000 + size / 2;
    g->byteLimit = 4 * size + (qint64(64) << 20);
    return g;
}

// No value read from a file can be longer than the file; a query that makes one (a view
// repeating a text) would only fill memory.
void limitValueLength(sqlite3 *db, qint64 size)
{
    const qint64 longest = 2 * std::max<qint64>(size, 0) + (1 << 20);
    const int current = sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, int(std::min<qint64>(longest, current)));
}

// The most a statement of the readers needs, with a wide margin: a few hundred instructions, no
// compound and shallow expressions. A schema can make a statement much larger than its text (a
// column computed from others, each read twice, grows the program exponentially), and SQLite
// builds it whole before the first step, where neither the time bound nor a cancellation
// reaches. Views, expanded there too, are never queried: they are switched off. The schema's own
// statements are parsed under the same bounds (length, compound terms, depth) when the first
// statement is prepared, far above what any phone database's schema holds.
void limitPreparation(sqlite3 *db)
{
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_VDBE_OP, 50000);
    sqlite3_limit(db, SQLITE_LIMIT_COMPOUND_SELECT, 100);
    sqlite3_limit(db, SQLITE_LIMIT_EXPR_DEPTH, 300);
    sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, 1 << 20);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
}

// Whether sql, a table's text in the schema, makes an ordinary table: SQLite writes every one as
// "CREATE TABLE ", and a virtual table as "CREATE VIRTUAL TABLE ".
bool createsOrdinaryTable(QByteArrayView sql)
{
    static constexpr QByteArrayView prefix("CREATE TABLE");
    if (sql.size() <= prefix.size() || qstrnicmp(sql.data(), prefix.data(), prefix.size()) != 0)
        return false;
    const char next = sql[prefix.size()];
    return next == ' ' || next == '\t' || next == '\n' || next == '\r' || next == '"' ||
           next == '[' || next == '`' || next == '\'';
}

// Holds the connection's own mutex (none on a connection opened for one thread). SQLite keeps
// one error message per connection: on a shared connection, the call that failed and the reading
// of its code and message must happen under one hold, or another thread's failure may replace
// (and free) the message in between.
class ConnectionLock {
public:
    explicit ConnectionLock(sqlite3 *db) : _mutex(db ? sqlite3_db_mutex(db) : nullptr)
    {
        sqlite3_mutex_enter(_mutex);
    }
    ~ConnectionLock() { sqlite3_mutex_leave(_mutex); }
    ConnectionLock(const ConnectionLock &) = delete;
    ConnectionLock &operator=(const ConnectionLock &) = delete;

private:
    sqlite3_mutex *_mutex;
};

// The failure of the last call on db, read with its lock held by the caller.
[[noreturn]] void raise(sqlite3 *db)
{
    const int code = sqlite3_extended_errcode(db);
    const char *msg = sqlite3_errmsg(db);
    throw SqliteError(code, QString::fromUtf8(msg ? msg : "sqlite"));
}

// SQLite counts every allocation in process-wide statistics under one global mutex, which
// serialises the allocations of all the threads reading at once; nothing here reads those
// statistics. The setting only takes before SQLite initialises, hence before the first connection
// (later it is refused and the default stays).
void configureOnce()
{
    static const bool configured = [] {
        if (sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) != SQLITE_OK)
            return false;
        return sqlite3_initialize() == SQLITE_OK;
    }();
    Q_UNUSED(configured);
}

std::atomic<void (*)(const QString &)> sqliteOpenProbe{nullptr};

}  // namespace

SqliteError::SqliteError(int code, const QString &message)
    : std::runtime_error(message.toStdString()), _code(code)
{
}

QString sqliteReadOnlyUri(const QString &path)
{
    // Everything but the path separator is escaped, so '?', '#' and '%' in folder names stay
    // part of the path.
    const QByteArray encoded = QUrl::toPercentEncoding(path, "/");
    return QStringLiteral("file:") + QString::fromLatin1(encoded) +
           QStringLiteral("?mode=ro&immutable=1");
}

void setSqliteOpenProbe(void (*probe)(const QString &path)) { sqliteOpenProbe.store(probe); }

QueryCancelScope::QueryCancelScope(std::optional<QueryCancel> cancel)
    : _previous(std::exchange(currentCancel, std::move(cancel)))
{
}

QueryCancelScope::~QueryCancelScope() { currentCancel = std::move(_previous); }

std::optional<QueryCancel> QueryCancelScope::current() { return currentCancel; }

QueryTimeLimit queryTimeLimit() { return {limitBase.load(), limitPerMiB.load()}; }

void setQueryTimeLimit(const QueryTimeLimit &limit)
{
    limitBase.store(limit.baseSeconds);
    limitPerMiB.store(limit.secondsPerMiB);
}

SqliteDb SqliteDb::openReadOnly(const QString &path, Sharing sharing)
{
    // SQLite opens without O_NONBLOCK and follows links: a pipe in a database's place would hold
    // the open for ever, and a device would be read as pages without end. So the file is opened
    // and checked here, and SQLite reads that very file through its descriptor: whatever takes
    // the path's place in between is never opened.
    std::optional<RegularFile> checked;
    try {
        checked.emplace(path);
    } catch (const FileSystemError &e) {
        throw SqliteError(SQLITE_CANTOPEN, e.message());
    }
    return openReadOnly(*checked, sharing);
}

SqliteDb SqliteDb::openReadOnly(const RegularFile &file, Sharing sharing)
{
    configureOnce();
    const char *vfs = descriptorVfs();
    if (!vfs)
        throw SqliteError(SQLITE_CANTOPEN, QStringLiteral("no file system for SQLite"));
    if (const auto probe = sqliteOpenProbe.load())
        probe(file.path());
    sqlite3 *db = nullptr;
    const QByteArray uri =
        sqliteReadOnlyUri(QString::fromLatin1(descriptorDatabaseName(file.descriptor()))).toUtf8();
    const int threading = sharing == Sharing::Shared ? SQLITE_OPEN_FULLMUTEX : SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(uri.constData(), &db,
                                   SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | threading,
                                   vfs);
    if (db)
        sqlite3_extended_result_codes(db, 1);
    if (rc != SQLITE_OK) {
        const int code = db ? sqlite3_extended_errcode(db) : rc;
        const QString msg = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        throw SqliteError(code, msg);
    }
    // Phone databases are read once from end to end, with joins and a sort: a page cache larger
    // than SQLite's 2 MB default halves the time. A failure here only keeps the default.
    sqlite3_exec(db, "PRAGMA cache_size=-8192", nullptr, nullptr, nullptr);
    std::shared_ptr<Guard> guard = guardFor(file.size());
    limitValueLength(db, file.size());
    limitPreparation(db);
    sqlite3_progress_handler(db, kProgressOps, onProgress, guard.get());
    return SqliteDb(db, std::move(guard), file.path());
}

SqliteDb::SqliteDb(SqliteDb &&other) noexcept
    : _db(std::exchange(other._db, nullptr)), _guard(std::move(other._guard)),
      _path(std::move(other._path))
{
}

SqliteDb &SqliteDb::operator=(SqliteDb &&other) noexcept
{
    if (this != &other) {
        close();
        _db = std::exchange(other._db, nullptr);
        _guard = std::move(other._guard);
        _path = std::move(other._path);
    }
    return *this;
}

SqliteDb::~SqliteDb() { close(); }

void SqliteDb::close()
{
    if (_db) {
        sqlite3_close_v2(_db);
        _db = nullptr;
    }
}

RegularFile SqliteDb::file() const
{
    const int held = _db ? databaseDescriptor(_db) : -1;
    OwnedFd own(held >= 0 ? ::fcntl(held, F_DUPFD_CLOEXEC, 0) : -1);
    if (!own.valid())
        throw SqliteError(SQLITE_CANTOPEN, QStringLiteral("database file not held"));
    try {
        return RegularFile(std::move(own), _path);
    } catch (const FileSystemError &e) {
        throw SqliteError(SQLITE_CANTOPEN, e.message());
    }
}

bool SqliteDb::overran() const
{
    return _guard && _guard->overran.load(std::memory_order_relaxed);
}

void SqliteDb::releaseCache() const
{
    if (_db)
        sqlite3_db_release_memory(_db);
}

SqlStatement SqliteDb::prepare(const char *sql, const QStringList &params) const
{
    if (!_db)
        throw SqliteError(SQLITE_MISUSE, QStringLiteral("database closed"));
    sqlite3_stmt *stmt = nullptr;
    {
        const ConnectionLock lock(_db);
        // Preparing is time inside SQLite too: the first statement reads the whole schema.
        _guard->stepStartNs = nowNs();
        const int rc = sqlite3_prepare_v2(_db, sql, -1, &stmt, nullptr);
        _guard->spentNs += nowNs() - _guard->stepStartNs;
        if (rc != SQLITE_OK) {
            sqlite3_finalize(stmt);
            if ((rc & 0xff) == SQLITE_INTERRUPT) {
                if (const char *why = refusal(*_guard))
                    throw SqliteError(rc, QString::fromLatin1(why));
            }
            // SQLite reports a program grown past SQLITE_LIMIT_VDBE_OP as memory run out.
            if ((rc & 0xff) == SQLITE_NOMEM) {
                _guard->overran.store(true, std::memory_order_relaxed);
                throw SqliteError(SQLITE_INTERRUPT,
                                  QStringLiteral("query stopped: larger than its database allows"));
            }
            raise(_db);
        }
    }
    SqlStatement st(_db, stmt, _guard);
    st.rebind(params);
    return st;
}

void SqlStatement::rebind(const QStringList &params)
{
    const ConnectionLock lock(_db);
    sqlite3_reset(_stmt);
    sqlite3_clear_bindings(_stmt);
    _rows = 0;
    _bytes = 0;
    for (int i = 0; i < params.size(); ++i) {
        const QByteArray utf8 = params[i].toUtf8();
        const int rc =
            sqlite3_bind_text(_stmt, i + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        if (rc != SQLITE_OK)
            raise(_db);
    }
}

SqlStatement SqliteDb::prepare(const QString &sql, const QStringList &params) const
{
    const QByteArray utf8 = sql.toUtf8();
    return prepare(utf8.constData(), params);
}

bool SqliteDb::hasTable(const QString &name) const
{
    SqlStatement st = prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?",
                              {name});
    return st.next();
}

// A table's row in the schema is looked up by its name as SQLite resolves names (COLLATE NOCASE
// folds ASCII only, as that lookup does); SQLite refuses a schema whose row says another type or
// name than its text, so the row can be trusted.
std::optional<bool> SqliteDb::_isOrdinaryTable(SqlStatement &objects, const QString &name) const
{
    bool found = false;
    objects.rebind({name});
    while (objects.next()) {
        found = true;
        if (objects.rawText(0) != "table" || !createsOrdinaryTable(objects.rawText(1)))
            return false;
    }
    if (!found)
        return std::nullopt;
    // A column computed as it is read is built into every statement that reads it.
    SqlStatement computed =
        prepare("SELECT 1 FROM pragma_table_xinfo(?1) WHERE hidden = 2", {name});
    return !computed.next();
}

void SqliteDb::requireOrdinaryTables(const QList<const char *> &tables) const
{
    std::optional<SqlStatement> objects;
    try {
        objects.emplace(prepare("SELECT type, sql FROM sqlite_master WHERE name = ?1 "
                                "COLLATE NOCASE AND type IN ('table', 'view')"));
    } catch (const SqliteError &) {
        return;  // a file whose schema cannot be read fails every query the same way
    }
    for (const char *table : tables) {
        const QString name = QString::fromLatin1(table);
        if (_isOrdinaryTable(*objects, name) == false)
            throw SqliteError(SQLITE_CORRUPT, name + QStringLiteral(": not an ordinary table"));
    }
}

QStringList SqliteDb::tableColumns(const QString &table) const
{
    QStringList out;
    SqlStatement st = prepare("SELECT name FROM pragma_table_info(?)", {table});
    while (st.next())
        out << st.text(0);
    return out;
}

SqlStatement::SqlStatement(SqlStatement &&other) noexcept
    : _db(std::exchange(other._db, nullptr)),
      _stmt(std::exchange(other._stmt, nullptr)),
      _guard(std::move(other._guard)),
      _rows(other._rows),
      _bytes(other._bytes)
{
}

SqlStatement &SqlStatement::operator=(SqlStatement &&other) noexcept
{
    if (this != &other) {
        sqlite3_finalize(_stmt);
        _db = std::exchange(other._db, nullptr);
        _stmt = std::exchange(other._stmt, nullptr);
        _guard = std::move(other._guard);
        _rows = other._rows;
        _bytes = other._bytes;
    }
    return *this;
}

SqlStatement::~SqlStatement() { sqlite3_finalize(_stmt); }

bool SqlStatement::next()
{
    const ConnectionLock lock(_db);
    if (!_guard)
        throw SqliteError(SQLITE_MISUSE, QStringLiteral("statement moved"));
    if (const char *why = refusal(*_guard))
        throw SqliteError(SQLITE_INTERRUPT, QString::fromLatin1(why));
    _guard->stepStartNs = nowNs();
    const int rc = sqlite3_step(_stmt);
    _guard->spentNs += nowNs() - _guard->stepStartNs;
    if (rc == SQLITE_ROW) {
        if (++_rows > _guard->rowLimit || _bytes > _guard->byteLimit) {
            _guard->overran.store(true, std::memory_order_relaxed);
            throw SqliteError(SQLITE_INTERRUPT,
                              QStringLiteral("query stopped: more rows than its database holds"));
        }
        return true;
    }
    if (rc == SQLITE_DONE)
        return false;
    if ((rc & 0xff) == SQLITE_INTERRUPT) {
        if (const char *why = refusal(*_guard))
            throw SqliteError(rc, QString::fromLatin1(why));
    }
    raise(_db);
}

int SqlStatement::column(const char *name) const
{
    const int n = sqlite3_column_count(_stmt);
    for (int i = 0; i < n; ++i) {
        if (qstrcmp(sqlite3_column_name(_stmt, i), name) == 0)
            return i;
    }
    for (int i = 0; i < n; ++i) {
        if (qstricmp(sqlite3_column_name(_stmt, i), name) == 0)
            return i;
    }
    return -1;
}

int SqlStatement::columnCount() const { return sqlite3_column_count(_stmt); }

QString SqlStatement::columnName(int col) const
{
    return QString::fromUtf8(sqlite3_column_name(_stmt, col));
}

SqlStatement::Type SqlStatement::type(int col) const
{
    if (col < 0)
        return Type::Null;
    switch (sqlite3_column_type(_stmt, col)) {
    case SQLITE_INTEGER: return Type::Integer;
    case SQLITE_FLOAT: return Type::Real;
    case SQLITE_TEXT: return Type::Text;
    case SQLITE_BLOB: return Type::Blob;
    default: return Type::Null;
    }
}

qint64 SqlStatement::integer(int col) const
{
    return col < 0 ? 0 : sqlite3_column_int64(_stmt, col);
}

double SqlStatement::real(int col) const
{
    return col < 0 ? 0.0 : sqlite3_column_double(_stmt, col);
}

QString SqlStatement::text(int col) const
{
    if (col < 0)
        return {};
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(_stmt, col));
    if (!p)
        return {};
    const int n = sqlite3_column_bytes(_stmt, col);
    count(n);
    return QString::fromUtf8(p, n);
}

QByteArray SqlStatement::blob(int col) const
{
    if (col < 0)
        return {};
    const void *p = sqlite3_column_blob(_stmt, col);
    const int n = sqlite3_column_bytes(_stmt, col);
    count(n);
    return p ? QByteArray(static_cast<const char *>(p), n) : QByteArray();
}

QByteArrayView SqlStatement::rawText(int col) const
{
    if (col < 0)
        return {};
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(_stmt, col));
    const int n = sqlite3_column_bytes(_stmt, col);
    count(n);
    return p ? QByteArrayView(p, n) : QByteArrayView();
}

QByteArrayView SqlStatement::rawBlob(int col) const
{
    if (col < 0)
        return {};
    const auto *p = static_cast<const char *>(sqlite3_column_blob(_stmt, col));
    const int n = sqlite3_column_bytes(_stmt, col);
    count(n);
    return p ? QByteArrayView(p, n) : QByteArrayView();
}

QVariant SqlStatement::value(int col) const
{
    switch (type(col)) {
    case Type::Integer: return QVariant::fromValue(integer(col));
    case Type::Real: return real(col);
    case Type::Text: return text(col);
    case Type::Blob: return blob(col);
    case Type::Null: break;
    }
    return {};
}

}  // namespace lumaret
