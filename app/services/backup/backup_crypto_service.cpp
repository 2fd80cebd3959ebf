// BackupCrypto: unlocked keys of this run and decrypted copies made on demand.
#include "services/backup/backup_crypto.h"

#include "services/backup/bounded_jobs.h"
#include "services/backup/decrypted_cache.h"
#include "services/backup/manifest.h"
#include "services/base/private_temp.h"
#include "services/base/sqlite_db.h"
#include "services/base/worker.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QList>

namespace lumaret {

namespace {

constexpr int kMaxJobs = 3;

// Owned by the UI thread: created by its first use there, and only touched there.
struct State {
    // Declared before jobs, which receives its address: members are built in this order and
    // destroyed in reverse, so the context outlives jobs.
    QObject context;
    QList<std::pair<QString, BackupKeys>> sessions;  // insertion order
    QHash<QString, QFuture<QString>> pending;        // never shrinks
    BoundedJobs jobs{kMaxJobs, &context};
    int started = 0;
};

State &state()
{
    static State s;
    return s;
}

QString materializeFile(const BackupKeys &keys, const QString &fileId)
{
    // Reads the Manifest.db in the backup's cache folder, not the one in the backup itself;
    // nothing here creates it, so it has to be there before a copy is requested.
    const SqliteDb db = SqliteDb::openReadOnly(keys.cacheDir + QStringLiteral("/Manifest.db"));
    db.requireOrdinaryTables(kCatalogueTables);
    SqlStatement st = db.prepare("SELECT file FROM Files WHERE fileID = ?", {fileId});
    std::optional<QByteArray> file;
    // No row, or a value that is not a blob, leaves file empty; decryptedCopy then falls back to
    // the stored file, or throws when there is none.
    if (st.next() && st.type(0) == SqlStatement::Type::Blob)
        file = st.blob(0);
    return decryptedCopy(keys, fileId, file);
}

std::optional<BackupKeys> keysContaining(const QString &path)
{
    for (const auto &[dir, keys] : state().sessions) {
        // Returns a copy of the keys, so a job keeps its own set even if a later unlock replaces
        // the session.
        if (isStrictlyInside(path, keys.cacheDir))
            return keys;
    }
    return std::nullopt;
}

// Raised when the application quits: a catalogue lookup still running for a copy stops at once
// instead of holding the end of the process.
QueryCancel quitting()
{
    // The static initializer runs once, so one connection to aboutToQuit serves all jobs.
    static const QueryCancel cancel = [] {
        QueryCancel c;
        if (QCoreApplication *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, &state().context,
                             [c] { c.cancel(); });
        return c;
    }();
    return cancel;
}

QFuture<QString> startJob(const QString &path)
{
    // Looked up by descriptor, a few system calls: an unsafe private folder fails the job
    // itself, on its worker.
    if (DecryptedCache::holdsFile(path))
        return QtFuture::makeReadyFuture(path);
    const std::optional<BackupKeys> keys = keysContaining(path);
    if (!keys)
        return QtFuture::makeReadyFuture(path);
    ++state().started;
    // Only the last path component goes on, as the catalogue's file id: ".../ab/abcd" gives
    // "abcd". cleanPath drops a trailing slash, which would make fileName() empty.
    const QString fileId = QFileInfo(QDir::cleanPath(path)).fileName();
    // Keys and cancel handle are fetched here, on the UI thread, and captured by value, since the
    // job runs on a worker and must not touch state().
    return state().jobs.submit([keys = *keys, fileId, cancel = quitting()] {
        const QueryCancelScope scope(cancel);
        return materializeFile(keys, fileId);
    });
}

}  // namespace

QString BackupCrypto::root() { return DecryptedCache::path(); }

QString BackupCrypto::cacheDirFor(const QString &backupPath)
{
    const QString clean = QDir::cleanPath(backupPath);
    // Twelve hex digits are the first 6 bytes of the hash. The path is cleaned first, so "/a/x"
    // and "/a/x/" share a folder while "/b/x" gets another.
    const QByteArray hash =
        QCryptographicHash::hash(clean.toUtf8(), QCryptographicHash::Sha256).toHex().left(12);
    return root() + QLatin1Char('/') + QFileInfo(clean).fileName() + QLatin1Char('-') +
           QString::fromLatin1(hash);
}

QFuture<BackupKeys> BackupCrypto::unlock(const QString &backupPath, const QString &password)
{
    State &s = state();
    const QString cacheDir = cacheDirFor(backupPath);
    return runInWorker([backupPath, password, cacheDir] {
               return unlockBackup(backupPath, password, cacheDir);
           })
        .then(&s.context, [backupPath](const BackupKeys &keys) {
            auto &sessions = state().sessions;
            // Compared as exact text, as in keysFor: another spelling of the same folder makes a
            // second session.
            const auto it = std::find_if(sessions.begin(), sessions.end(),
                                         [&](const auto &e) { return e.first == backupPath; });
            if (it != sessions.end())
                it->second = keys;
            else
                sessions.append({backupPath, keys});
            return keys;
        });
}

std::optional<BackupKeys> BackupCrypto::keysFor(const QString &backupPath)
{
    for (const auto &[dir, keys] : state().sessions) {
        if (dir == backupPath)
            return keys;
    }
    return std::nullopt;
}

QFuture<QString> BackupCrypto::materialize(const QString &path)
{
    if (path.isEmpty() || !isStrictlyInside(path, root()))
        return QtFuture::makeReadyFuture(path);
    State &s = state();
    const auto it = s.pending.constFind(path);
    if (it != s.pending.constEnd())
        return *it;
    QFuture<QString> job = startJob(path);
    // Kept even when the answer is the path itself, so the unlock has to complete before the first
    // request for one of that backup's cache paths.
    s.pending.insert(path, job);
    return job;
}

int BackupCrypto::jobsStarted() { return state().started; }

}  // namespace lumaret
