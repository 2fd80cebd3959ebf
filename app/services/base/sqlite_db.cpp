#include "sqlite_db.h"

#include "services/base/descriptor_vfs.h"
#include "services/base/fs_error.h"
#include "services/base/regular_file.h"

#include <QUrl>

#include <sqlite3.h>

#include <atomic>
#include <optional>
#include <utility>

namespace lumaret {

namespace {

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
    return SqliteDb(db);
}

SqliteDb::SqliteDb(SqliteDb &&other) noexcept : _db(std::exchange(other._db, nullptr)) {}

SqliteDb &SqliteDb::operator=(SqliteDb &&other) noexcept
{
    if (this != &other) {
        close();
        _db = std::exchange(other._db, nullptr);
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
        if (sqlite3_prepare_v2(_db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt);
            raise(_db);
        }
    }
    SqlStatement st(_db, stmt);
    st.rebind(params);
    return st;
}

void SqlStatement::rebind(const QStringList &params)
{
    const ConnectionLock lock(_db);
    sqlite3_reset(_stmt);
    sqlite3_clear_bindings(_stmt);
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

QStringList SqliteDb::tableColumns(const QString &table) const
{
    QStringList out;
    SqlStatement st = prepare("SELECT name FROM pragma_table_info(?)", {table});
    while (st.next())
        out << st.text(0);
    return out;
}

SqlStatement::SqlStatement(SqlStatement &&other) noexcept
    : _db(std::exchange(other._db, nullptr)), _stmt(std::exchange(other._stmt, nullptr))
{
}

SqlStatement &SqlStatement::operator=(SqlStatement &&other) noexcept
{
    if (this != &other) {
        sqlite3_finalize(_stmt);
        _db = std::exchange(other._db, nullptr);
        _stmt = std::exchange(other._stmt, nullptr);
    }
    return *this;
}

SqlStatement::~SqlStatement() { sqlite3_finalize(_stmt); }

bool SqlStatement::next()
{
    const ConnectionLock lock(_db);
    const int rc = sqlite3_step(_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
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
    return QString::fromUtf8(p, sqlite3_column_bytes(_stmt, col));
}

QByteArray SqlStatement::blob(int col) const
{
    if (col < 0)
        return {};
    const void *p = sqlite3_column_blob(_stmt, col);
    const int n = sqlite3_column_bytes(_stmt, col);
    return p ? QByteArray(static_cast<const char *>(p), n) : QByteArray();
}

QByteArrayView SqlStatement::rawText(int col) const
{
    if (col < 0)
        return {};
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(_stmt, col));
    return p ? QByteArrayView(p, sqlite3_column_bytes(_stmt, col)) : QByteArrayView();
}

QByteArrayView SqlStatement::rawBlob(int col) const
{
    if (col < 0)
        return {};
    const auto *p = static_cast<const char *>(sqlite3_column_blob(_stmt, col));
    return p ? QByteArrayView(p, sqlite3_column_bytes(_stmt, col)) : QByteArrayView();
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
