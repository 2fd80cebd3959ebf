#pragma once

#include "services/backup/keybag.h"
#include "services/backup/native_crypto.h"
#include "services/base/regular_file.h"

#include <QByteArray>
#include <QFuture>
#include <QIODevice>
#include <QMap>
#include <QString>

#include <optional>
#include <utility>

namespace lumaret {

// The unlocked keys of one encrypted backup: plain data, copied into every worker that needs it.
// Kept in memory for the whole run and never written to disk.
struct BackupKeys {
    QString backupPath;  // the folder that holds Manifest.db
    QString cacheDir;    // this backup's folder of decrypted copies
    QMap<qint64, QByteArray> classKeys;
    QByteArray manifestKey;

    // cacheDir/<first two characters of fileId>/<fileId>; no file-system access.
    QString cachePath(const QString &fileId) const;
};

// Whether a catalogue file id may name a stored file: not "." or "..", at least 3 characters, no
// "/", "\" or NUL, and not starting with ".." (its two-character folder would be the parent).
// Rows with any other id count as absent, so no path built from the catalogue leaves the backup or
// cache folder.
bool isPlainFileId(const QString &fileId);

// backupDir/<first two characters>/<fileId>: where the catalogue says a file is stored.
QString storedFilePath(const QString &backupDir, const QString &fileId);

// The stored file of fileId when the id is plain and the file is there as a regular file inside
// the backup folder: neither it nor its two-character folder may be a symbolic link, so a backup
// can never make the reader open a file outside it. nullopt otherwise.
std::optional<QString> storedFile(const QString &backupDir, const QString &fileId);

// The whole unlock of the backup in backupPath: Manifest.plist, keybag, password key, class keys,
// manifest key. Worker threads only (derivation may take seconds). Throws WrongBackupPassword,
// UnsupportedBackup, CryptoError, FileSystemError or PlistFormatError.
BackupKeys unlockBackup(const QString &backupPath, const QString &password,
                        const QString &cacheDir);

// The protection class and wrapped file key described by a catalogue row's archived file
// metadata, or nullopt when it describes a file stored in clear. Throws PlistFormatError for bytes
// that are no binary property list and std::out_of_range for a reference outside "$objects".
std::optional<std::pair<qint64, QByteArray>> fileKeyInfo(const QByteArray &file);

// A readable file for a catalogue entry: its decrypted copy when one exists, the stored file when
// it is kept in clear (file null or without an encryption key), otherwise a new decrypted copy.
// Worker threads only. Throws UnsupportedBackup "classe de protection N absente", CryptoError
// "clé de fichier illisible", FileSystemError for a file id that is not plain, and the errors of
// decryptFile.
QString decryptedCopy(const BackupKeys &keys, const QString &fileId,
                      const std::optional<QByteArray> &file);

// Writes the AES-256-CBC decryption of source (zero IV, PKCS#7 padding removed when valid) to
// target, creating its folder, through a temporary file in the same folder that is renamed into
// place; files are created with mode 0600. The source is opened by walking from its backup folder
// (openBackupFile). A target in this process's cache (decrypted_cache.h)
// is made through descriptors from the cache down, never through a link; one elsewhere in the
// private folder is refused ("dossier temporaire non sûr"), one outside it lands in the folder the
// caller names. Memory stays bounded (4 MiB pieces). Worker threads
// only. Throws CryptoError "fichier chiffré de taille invalide" or an AES error, FileSystemError
// when a file cannot be read or written, the source is not a regular file of its own (never
// waited on), or it shrinks while it is read; on failure neither
// the temporary file nor a target is left behind.
void decryptFile(const QString &source, const QString &target, const QByteArray &key);
// The same from a source already open (a backup's file reached from its folder's descriptor).
void decryptFile(RegularFile source, const QString &target, const QByteArray &key);

// The decryption loop of decryptFile: length bytes of in, decrypted to out. Throws CryptoError and
// FileSystemError as decryptFile does, also when in ends before length bytes.
void decryptStream(QIODevice &in, QIODevice &out, const QByteArray &key, qint64 length);

// The process-wide service that holds unlocked keys and makes decrypted copies on demand. All of
// it belongs to the UI thread and never blocks it: key derivation and decryption run on workers,
// and results come back through futures whose continuations run on the UI thread.
class BackupCrypto final {
public:
    BackupCrypto() = delete;

    // Unlocks backupPath on a worker; on success the keys are recorded for that folder (replacing
    // earlier ones) before the future completes. The future carries the errors of unlockBackup;
    // on failure nothing is recorded.
    static QFuture<BackupKeys> unlock(const QString &backupPath, const QString &password);

    // The keys recorded for exactly this folder text.
    static std::optional<BackupKeys> keysFor(const QString &backupPath);

    // A readable file for path: for a cache path of an unlocked backup, its decrypted copy (made
    // once per run; every request for one path shares one job and one result, failure included);
    // for any other path, the path itself. At most 3 jobs run at once, the others wait in
    // arrival order.
    static QFuture<QString> materialize(const QString &path);

    // The cache root, this process's own (see decrypted_cache.h, which also says when it goes),
    // and the cache folder of one backup in it: its folder name, "-" and a short hash of its full
    // path, so that two backups of the same name never share copies.
    static QString root();
    static QString cacheDirFor(const QString &backupPath);

    // Decryption jobs started by materialize in this run (for tests and diagnostics).
    static int jobsStarted();
};

}  // namespace lumaret
