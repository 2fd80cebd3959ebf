// The backup catalogue: the input is Manifest.db. Each file it names gets a small stored file, so
// that lookups go all the way; with made-up keys the same catalogue is read as the decrypted copy
// of an encrypted backup, so that its archived file descriptions are read and unwrapped too.
#include <stdexcept>

#include "fuzz_target.h"
#include "scratch_folder.h"
#include "services/backup/bplist.h"
#include "services/backup/manifest.h"
#include "services/base/fs_error.h"
#include "services/base/sqlite_db.h"

using namespace lumaret;

namespace {

struct Row {
    QString domain, relativePath, fileId;
};

// The first rows as SQLite gives them, read by hand; a broken catalogue gives none.
QList<Row> firstRows(const QString &db) {
    QList<Row> rows;
    try {
        const SqliteDb conn = SqliteDb::openReadOnly(db);
        SqlStatement st = conn.prepare("SELECT domain, relativePath, fileID FROM Files LIMIT 6");
        while (st.next())
            rows.append({st.text(0), st.text(1), st.text(2)});
    } catch (const SqliteError &) {
    }
    return rows;
}

void lookUp(Manifest &m, const QList<Row> &rows) {
    for (const Row &r : rows) {
        try {
            (void)m.filePath(r.domain, r.relativePath);
            (void)m.filePath(r.domain, r.relativePath, true);
            if (m.keys())
                (void)m.local(m.keys()->cachePath(r.fileId));
        } catch (const SqliteError &) {
        } catch (const FileSystemError &) {
        } catch (const UnsupportedBackup &) {
        } catch (const CryptoError &) {
        } catch (const PlistFormatError &) {
        } catch (const std::out_of_range &) {
        }
    }
    try {
        (void)m.find(QStringLiteral("%"));
        (void)m.find(QStringLiteral("%.sqlite%"), QStringLiteral("App%"));
    } catch (const SqliteError &) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const fuzz::ScratchFolder scratch;
    const QString db =
        scratch.reset(QStringLiteral("backup/Manifest.db"), fuzz::bytesOf(data, size));
    const QList<Row> rows = firstRows(db);
    for (const Row &r : rows) {
        if (isPlainFileId(r.fileId))
            scratch.write(
                QStringLiteral("backup/") + r.fileId.left(2) + QLatin1Char('/') + r.fileId,
                QByteArray(48, 'f'));
    }
    const QString dir = scratch.path() + QStringLiteral("/backup");
    try {
        Manifest plain(dir, std::nullopt);
        lookUp(plain, rows);
    } catch (const SqliteError &) {
    }
    BackupKeys keys;
    keys.backupPath = dir;
    keys.cacheDir = scratch.path() + QStringLiteral("/cache");
    for (qint64 cls = 1; cls <= 11; ++cls)
        keys.classKeys.insert(cls, QByteArray(32, char(cls)));
    keys.manifestKey = QByteArray(32, 'm');
    scratch.write(QStringLiteral("cache/Manifest.db"), fuzz::bytesOf(data, size));
    try {
        Manifest encrypted(dir, keys);
        lookUp(encrypted, rows);
    } catch (const SqliteError &) {
    }
    return 0;
}
