/*
 * Looks up files of a backup in its Manifest.db and gives paths where they can be read. With keys,
 * the index itself is first decrypted into the cache folder and queried there; listed files get
 * cache paths that may not exist yet, and such a path must go through local() before it is opened.
 * Timestamps are turned into local date text independently of the index.
 */
#include "services/manifest.h"

#include "services/fs_error.h"
#include "services/private_temp.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace lumaret {

namespace {

std::optional<QByteArray> blobOf(const SqlStatement &st, int col)
{
    if (st.type(col) != SqlStatement::Type::Blob)
        return std::nullopt;
    return st.blob(col);
}

QString pad2(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

QString fmtDateTime(const QDateTime &t)
{
    const QDate d = t.date();
    const QTime c = t.time();
    return QStringLiteral("%1").arg(d.year(), 4, 10, QLatin1Char('0')) + QLatin1Char('-') +
           pad2(d.month()) + QLatin1Char('-') + pad2(d.day()) + QLatin1Char(' ') +
           pad2(c.hour()) + QLatin1Char(':') + pad2(c.minute()) + QLatin1Char(':') +
           pad2(c.second());
}

// Text that is not a number gives 0, which appleTime takes as no date.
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

}  // namespace

Manifest::Manifest(const QString &dir, std::optional<BackupKeys> keys)
    : _dir(dir), _keys(std::move(keys))
{
    const QString db = dir + QStringLiteral("/Manifest.db");
    if (!QFileInfo::exists(db))
        throw FileSystemError(QStringLiteral("Manifest.db absent"), dir);
    if (!_keys) {
        _db = openRo(db);
        return;
    }
    const QString copy = _keys->cacheDir + QStringLiteral("/Manifest.db");
    // An existing copy is reused as it is, so the index is decrypted once per cache folder.
    if (!QFileInfo::exists(copy))
        decryptFile(db, copy, _keys->manifestKey);
    _db = openRo(copy);
}

std::optional<QString> Manifest::_resolve(const QString &fileId) const
{
    if (!isPlainFileId(fileId))
        return std::nullopt;
    // With keys this is still the encrypted file: its presence decides whether the entry counts,
    // before anything is decrypted.
    const QString p = storedFilePath(_dir, fileId);
    if (!QFileInfo::exists(p))
        return std::nullopt;
    return p;
}

std::optional<QString> Manifest::filePath(const QString &domain, const QString &relativePath,
                                          bool lazy)
{
    SqlStatement st = _db.prepare("SELECT fileID, file FROM Files WHERE domain = ? AND "
                                  "relativePath = ?",
                                  {domain, relativePath});
    if (!st.next())
        return std::nullopt;
    const QString fileId = st.text(0);
    const std::optional<QString> p = _resolve(fileId);
    if (!p)
        return std::nullopt;
    if (!_keys)
        return p;
    // The path is returned without decrypting, so the file may be missing until local() is called
    // on it.
    if (lazy)
        return _keys->cachePath(fileId);
    return decryptedCopy(*_keys, fileId, blobOf(st, 1));
}

QList<BackupFile> Manifest::find(const QString &pattern, const std::optional<QString> &domainLike)
{
    QString sql = QStringLiteral("SELECT domain, relativePath, fileID FROM Files WHERE ");
    QStringList params;
    // The parameters must be added in the order of the question marks, domain first.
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

QString Manifest::local(const QString &path)
{
    // Left unchanged are paths of a backup without keys, paths outside the cache folder and copies
    // already made, so calling this again costs no second decryption.
    if (!_keys || !isStrictlyInside(path, _keys->cacheDir) || QFileInfo::exists(path))
        return path;
    // Relies on the cache path ending with the file id, the one link back to the index row.
    const QString fileId = QFileInfo(QDir::cleanPath(path)).fileName();
    SqlStatement st = _db.prepare("SELECT file FROM Files WHERE fileID = ?", {fileId});
    const std::optional<QByteArray> file = st.next() ? blobOf(st, 0) : std::nullopt;
    return decryptedCopy(*_keys, fileId, file);
}

void Manifest::close() { _db.close(); }

SqliteDb openRo(const QString &path) { return SqliteDb::openReadOnly(path); }

QString appleTime(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    double v = timestampOf(value);
    if (v == 0 || std::isnan(v))
        return {};
    // Values this large are read as nanoseconds: 7e17 becomes 7e8 seconds. As seconds, 1e11 would
    // already be over 3,000 years.
    if (v > 1e11)
        v /= 1e9;
    // Moves the origin from 2001 to 1970, both UTC: 700000000 gives 1678307200 seconds, which is
    // 2023-03-08 20:26:40 UTC before the change to local time.
    const double ms = std::round((978307200.0 + v) * 1000.0);
    // Must precede the cast, since converting an infinite or too large double to qint64 is
    // undefined.
    if (!std::isfinite(ms) || std::fabs(ms) > 8.64e15)
        return {};
    return fmtDateTime(QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::UTC).toLocalTime());
}

}  // namespace lumaret
