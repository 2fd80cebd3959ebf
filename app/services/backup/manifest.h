#pragma once

#include "services/backup/backup_crypto.h"
#include "services/base/sqlite_db.h"
#include "services/reading/local_stamp.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <mutex>
#include <optional>

namespace lumaret {

// One catalogue entry found by a pattern. path is the stored file (plain backup) or the path its
// decrypted copy will have (encrypted backup; pass it through Manifest::local or
// BackupCrypto::materialize before opening it).
struct BackupFile {
    QString domain;
    QString relativePath;
    QString path;
};

// The open catalogue (Manifest.db) of one backup. Belongs to the worker that reads the backup;
// every call may block on SQLite and decryption, never call it on the UI thread.
//
// Catalogue rows whose fileID is not a plain file name (isPlainFileId) count as absent, so no
// path built from the catalogue leaves the backup folder or the cache folder.
class Manifest final {
public:
    // Opens dir/Manifest.db read-only; with keys, its decrypted copy in keys->cacheDir, made when
    // missing and reused otherwise. Throws FileSystemError "Manifest.db absent" (path: dir) also
    // when Manifest.db is a symbolic link or not a regular file, SqliteError (SQLITE_CORRUPT when
    // its Files table is not an ordinary table, as openRo says), and the errors of decryptFile.
    Manifest(const QString &dir, std::optional<BackupKeys> keys);

    QString dir() const { return _dir; }
    const std::optional<BackupKeys> &keys() const { return _keys; }

    // The local path of the file with exactly this domain and relative path, or nullopt when the
    // catalogue has no such row or its stored file is missing. In an encrypted backup the file is
    // decrypted first, unless lazy, which gives its cache path without decrypting. Throws
    // SqliteError and the errors of decryptedCopy.
    std::optional<QString> filePath(const QString &domain, const QString &relativePath,
                                    bool lazy = false);

    // Reads the catalogue rows of domain once, so that the filePath lookups there that need no
    // decryption are answered from memory, for readers that look up thousands of files. Gives
    // the same answers as the catalogue query; a catalogue whose texts compare in another way
    // than byte by byte is left to the query. Never throws.
    void indexDomain(const QString &domain);
    // Frees that index, and the catalogue's cached pages, once its many lookups are over; later
    // lookups ask the catalogue again.
    void forgetDomain(const QString &domain);

    // Entries whose relative path matches pattern (SQLite LIKE), and whose domain matches
    // domainLike when given, ordered by relative path, limited to stored files that are present.
    // Nothing is decrypted. Throws SqliteError.
    QList<BackupFile> find(const QString &pattern,
                           const std::optional<QString> &domainLike = std::nullopt);

    // Whether the catalogue lists a file at this domain and relative path (lists), or one whose
    // relative path matches pattern and whose domain matches domainLike when given (listsLike),
    // whether or not the backup folder holds it; a row whose fileID is not plain counts as
    // absent. For telling a missing file from one the phone never had. Throws SqliteError.
    bool lists(const QString &domain, const QString &relativePath);
    bool listsLike(const QString &pattern, const std::optional<QString> &domainLike = std::nullopt)
    {
        return listedLike(pattern, domainLike).has_value();
    }
    // The first such file of listsLike, as its domain and path ("HomeDomain/Library/SMS/sms.db").
    std::optional<QString> listedLike(const QString &pattern,
                                      const std::optional<QString> &domainLike = std::nullopt);

    // A path that can be opened now: a cache path of this encrypted backup is decrypted on first
    // use; any other path is returned as it is. Throws SqliteError and the errors of
    // decryptedCopy.
    QString local(const QString &path);

    // Whether a catalogue query ran past the bounds of the catalogue's size (SqliteDb::overran):
    // its lookups then all fail. Any thread.
    bool overran() const { return _db.overran(); }

    void close();

private:
    // Relative path -> file id of the domain's catalogue rows; nullopt when the catalogue's texts
    // may compare otherwise than byte by byte, or on a failure.
    std::optional<QHash<QString, QString>> _readDomain(const QString &domain) const;
    // Whether the query, run with params, gives a plain fileID in its first column.
    // The first row (fileID, domain, relativePath) whose fileID is plain, as domain/path.
    std::optional<QString> _firstPlainFile(const QString &sql, const QStringList &params);
    // The stored file of fileId when the id is plain and the file exists.
    std::optional<QString> _resolve(const QString &fileId) const;

    QString _dir;
    std::optional<BackupKeys> _keys;
    SqliteDb _db;
    // Readers look files up one by one, thousands of times and from several threads: the exact
    // lookup is prepared once and shared under a lock.
    std::mutex _lookupLock;
    std::optional<SqlStatement> _byPath;
    // indexDomain: domain -> relative path -> file id of its first catalogue row.
    QHash<QString, QHash<QString, QString>> _byDomain;
};

// Opens a phone database read-only (never writing beside it): a stored file of a backup or its
// decrypted copy, reached by openBackupFile, whose tables named in tables (all those the reader
// will query) are checked to be ordinary tables before anything is prepared. Throws SqliteError,
// SQLITE_CANTOPEN when it cannot be reached as a regular file below its folder, SQLITE_NOTADB for
// an empty file, SQLITE_CORRUPT for one of tables that is not an ordinary table (a view, a
// virtual table, computed columns: SqliteDb::requireOrdinaryTables).
SqliteDb openRo(const QString &path, const QList<const char *> &tables);

// The catalogue's tables that its lookups query.
extern const QList<const char *> kCatalogueTables;

// The "datetime" text (local time, "yyyy-MM-dd HH:mm:ss") of a phone timestamp in seconds, or in
// nanoseconds when above 1e11, since 2001-01-01 UTC; "" for null, 0, text that is no number and
// dates out of range. Never throws.
QString appleTime(const QVariant &value);

// The same moment as a LocalStamp (no date where appleTime gives "", and for years before 0).
LocalStamp appleStamp(const QVariant &value);

}  // namespace lumaret
