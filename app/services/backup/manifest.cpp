#include "manifest.h"

#include "services/backup/decrypted_cache.h"
#include "services/base/backup_files.h"
#include "services/base/fs_error.h"
#include "services/base/private_temp.h"
#include "services/reading/local_time.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <sys/stat.h>

namespace lumaret {

namespace {

std::optional<QByteArray> blobOf(const SqlStatement &st, int col)
{
    if (st.type(col) != SqlStatement::Type::Blob)
        return std::nullopt;
    return st.blob(col);
}

double timestampOf(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Long:
    case QMetaType::ULong: return value.toDouble();
    default: break;
    }
    bool ok = false;
    const double v = value.toString().trimmed().toDouble(&ok);
    return ok ? v : 0;
}

// decryptedCopy, whose decryption failure names the file as the catalogue lists it.
QString namedDecryptedCopy(const BackupKeys &keys, const QString &fileId,
                           const std::optional<QByteArray> &file, const QString &name)
{
    try {
        return decryptedCopy(keys, fileId, file);
    } catch (const CryptoError &e) {
        if (!e.file().isEmpty() || name.isEmpty())
            throw;
        throw CryptoError(e.message(), name);
    }
}

// Manifest.db opened from the backup folder's descriptor. Absent: "Manifest.db absent" (path: the
// folder); anything but a regular file of its own there: not an ordinary file.
RegularFile openCatalogue(const QString &dir)
{
    try {
        return openBackupFile(dir, QStringLiteral("Manifest.db"));
    } catch (const FileSystemError &e) {
        const QString db = dir + QStringLiteral("/Manifest.db");
        struct stat st {};
        if (e.message() != notRegularFileText() &&
            ::lstat(QFile::encodeName(db).constData(), &st) != 0 && errno == ENOENT)
            throw FileSystemError(QStringLiteral("Manifest.db absent"), dir);
        throw;
    }
}

}  // namespace

Manifest::Manifest(const QString &dir, std::optional<BackupKeys> keys)
    : _dir(dir), _keys(std::move(keys))
{
    // Like every file of the backup, the catalogue is read only as a regular file of its own,
    // the very file that was opened.
    RegularFile db = openCatalogue(dir);
    if (_keys) {
        const QString copy = _keys->cacheDir + QStringLiteral("/Manifest.db");
        if (!usableDecryptedCopy(copy))
            decryptFile(std::move(db), copy, _keys->manifestKey);
        _db = SqliteDb::openReadOnly(copy, SqliteDb::Sharing::Shared);
    } else {
        _db = SqliteDb::openReadOnly(db, SqliteDb::Sharing::Shared);
    }
    _db.requireOrdinaryTables(kCatalogueTables);
}

std::optional<QString> Manifest::_resolve(const QString &fileId) const
{
    return storedFile(_dir, fileId);
}

std::optional<QString> Manifest::filePath(const QString &domain, const QString &relativePath,
                                          bool lazy)
{
    QString fileId;
    std::optional<QByteArray> file;
    {
        std::lock_guard guard(_lookupLock);
        const auto indexed = _byDomain.constFind(domain);
        if (indexed != _byDomain.constEnd() && (!_keys || lazy)) {
            fileId = indexed->value(relativePath);
            if (fileId.isNull())
                return std::nullopt;
        } else {
            if (!_byPath)
                _byPath = _db.prepare("SELECT fileID, file FROM Files WHERE domain = ? AND "
                                      "relativePath = ?");
            _byPath->rebind({domain, relativePath});
            if (!_byPath->next())
                return std::nullopt;
            fileId = _byPath->text(0);
            if (_keys && !lazy)
                file = blobOf(*_byPath, 1);
            _byPath->rebind({});  // let go of the read before the lock
        }
    }
    const std::optional<QString> p = _resolve(fileId);
    if (!p)
        return std::nullopt;
    if (!_keys)
        return p;
    if (lazy)
        return _keys->cachePath(fileId);
    return namedDecryptedCopy(*_keys, fileId, file, domain + QLatin1Char('/') + relativePath);
}

void Manifest::indexDomain(const QString &domain)
{
    {
        std::lock_guard guard(_lookupLock);
        if (_byDomain.contains(domain))
            return;
    }
    // Built without the lock, so that lookups in other domains go on meanwhile.
    std::optional<QHash<QString, QString>> paths = _readDomain(domain);
    // That pass filled the page cache; the domain's lookups no longer need it.
    _db.releaseCache();
    std::lock_guard guard(_lookupLock);
    if (paths && !_byDomain.contains(domain))
        _byDomain.insert(domain, std::move(*paths));
}

void Manifest::forgetDomain(const QString &domain)
{
    QHash<QString, QString> paths;
    {
        std::lock_guard guard(_lookupLock);
        paths = _byDomain.take(domain);
    }
    // The lookups also filled the catalogue's page cache; the largest reads are still running
    // beside this one and have no use for those pages.
    _db.releaseCache();
}

std::optional<QHash<QString, QString>> Manifest::_readDomain(const QString &domain) const
{
    try {
        // Byte-wise text equality, as the lookup's "=" has it, needs text cells and no collation.
        SqlStatement schema = _db.prepare(
            "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'Files'");
        if (!schema.next() || schema.text(0).contains(QLatin1String("collate"), Qt::CaseInsensitive))
            return std::nullopt;
        SqlStatement odd = _db.prepare(
            "SELECT count(*) FROM Files WHERE domain = ? AND typeof(relativePath) <> 'text'", {domain});
        if (!odd.next() || odd.integer(0) != 0)
            return std::nullopt;
        // Rows in rowid order, as the lookup meets duplicates: the first one wins.
        SqlStatement st = _db.prepare(
            "SELECT relativePath, fileID FROM Files WHERE domain = ? ORDER BY ROWID", {domain});
        QHash<QString, QString> paths;
        while (st.next()) {
            const QString path = st.text(0);
            if (!paths.contains(path))  // a null id stays told apart from a missing path
                paths.insert(path, st.text(1).isNull() ? QStringLiteral("") : st.text(1));
        }
        return paths;
    } catch (const SqliteError &) {
        return std::nullopt;  // the lookups keep asking the catalogue
    }
}

QList<BackupFile> Manifest::find(const QString &pattern, const std::optional<QString> &domainLike)
{
    QString sql = QStringLiteral("SELECT domain, relativePath, fileID FROM Files WHERE ");
    QStringList params;
    if (domainLike) {
        sql += QStringLiteral("domain LIKE ? AND ");
        params << *domainLike;
    }
    sql += QStringLiteral("relativePath LIKE ? ORDER BY relativePath");
    params << pattern;
    SqlStatement st = _db.prepare(sql, params);
    QList<BackupFile> out;
    while (st.next()) {
        const QString fileId = st.text(2);
        const std::optional<QString> p = _resolve(fileId);
        if (!p)
            continue;
        out.append({st.text(0), st.text(1), _keys ? _keys->cachePath(fileId) : *p});
    }
    return out;
}

std::optional<QString> Manifest::_firstPlainFile(const QString &sql, const QStringList &params)
{
    SqlStatement st = _db.prepare(sql, params);
    while (st.next()) {
        if (isPlainFileId(st.text(0)))
            return st.text(1) + QLatin1Char('/') + st.text(2);
    }
    return std::nullopt;
}

bool Manifest::lists(const QString &domain, const QString &relativePath)
{
    return _firstPlainFile(QStringLiteral("SELECT fileID, domain, relativePath FROM Files "
                                          "WHERE domain = ? AND relativePath = ?"),
                           {domain, relativePath})
        .has_value();
}

std::optional<QString> Manifest::listedLike(const QString &pattern,
                                            const std::optional<QString> &domainLike)
{
    QString sql = QStringLiteral("SELECT fileID, domain, relativePath FROM Files WHERE ");
    QStringList params;
    if (domainLike) {
        sql += QStringLiteral("domain LIKE ? AND ");
        params << *domainLike;
    }
    sql += QStringLiteral("relativePath LIKE ?");
    params << pattern;
    return _firstPlainFile(sql, params);
}

QString Manifest::local(const QString &path)
{
    if (!_keys || !isStrictlyInside(path, _keys->cacheDir) || usableDecryptedCopy(path))
        return path;
    const QString fileId = QFileInfo(QDir::cleanPath(path)).fileName();
    std::optional<QByteArray> file;
    QString name;
    {
        SqlStatement st =
            _db.prepare("SELECT file, domain, relativePath FROM Files WHERE fileID = ?", {fileId});
        if (st.next()) {
            file = blobOf(st, 0);
            name = st.text(1) + QLatin1Char('/') + st.text(2);
        }
    }
    return namedDecryptedCopy(*_keys, fileId, file, name);
}

void Manifest::close()
{
    std::lock_guard guard(_lookupLock);
    _byPath.reset();
    _db.close();
}

const QList<const char *> kCatalogueTables = {"Files"};

SqliteDb openRo(const QString &path, const QList<const char *> &tables)
{
    // Phone databases are files of the backup (or their decrypted copies, in the same layout):
    // reached from the folder's descriptor, never through a link below it.
    std::optional<RegularFile> file;
    try {
        file.emplace(openBackupFile(path));
    } catch (const FileSystemError &e) {
        throw SqliteError(SQLITE_CANTOPEN, e.message());
    }
    // SQLite reads an empty file as an empty database, so a copy cut short to nothing would
    // read as a phone that had nothing; no phone database is empty.
    if (file->size() == 0)
        throw SqliteError(SQLITE_NOTADB, QStringLiteral("file is not a database"));
    SqliteDb db = SqliteDb::openReadOnly(*file);
    db.requireOrdinaryTables(tables);
    return db;
}

// Seconds since 1970 of a phone timestamp (seconds, or nanoseconds above 1e11, since 2001),
// rounded down to the second; nullopt for the values that have no date.
std::optional<qint64> appleSeconds(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    double v = timestampOf(value);
    if (v == 0 || std::isnan(v))
        return std::nullopt;
    if (v > 1e11)
        v /= 1e9;
    const double ms = std::round((978307200.0 + v) * 1000.0);
    if (!std::isfinite(ms) || std::fabs(ms) > 8.64e15)
        return std::nullopt;
    followZoneChanges();
    return qint64(std::floor(ms / 1000.0));
}

QString appleTime(const QVariant &value)
{
    const auto secs = appleSeconds(value);
    const auto local = secs ? localFields(*secs) : std::nullopt;
    if (!local)
        return {};
    const long long year = (long long)local->tm_year + 1900;
    if (year >= 0)
        return LocalStamp::fromFields(year, local->tm_mon + 1, local->tm_mday, local->tm_hour,
                                      local->tm_min, local->tm_sec)
            .text();
    char text[48];
    const int n = std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d:%02d", year,
                                local->tm_mon + 1, local->tm_mday, local->tm_hour, local->tm_min,
                                local->tm_sec);
    return n > 0 ? QString::fromLatin1(text, n) : QString();
}

LocalStamp appleStamp(const QVariant &value)
{
    const auto secs = appleSeconds(value);
    const auto local = secs ? localFields(*secs) : std::nullopt;
    if (!local)
        return {};
    return LocalStamp::fromFields((long long)local->tm_year + 1900, local->tm_mon + 1,
                                  local->tm_mday, local->tm_hour, local->tm_min, local->tm_sec);
}

}  // namespace lumaret
