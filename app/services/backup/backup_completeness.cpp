#include "services/backup/backup_completeness.h"

#include "services/backup/backup_service.h"
#include "services/backup/bplist.h"
#include "services/base/atomic_file.h"
#include "services/base/backup_files.h"
#include "services/base/fs_error.h"
#include "services/base/regular_file.h"
#include "services/base/sqlite_db.h"
#include "services/base/text_utils.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaret {

namespace {

constexpr qint64 kSqliteHeaderBytes = 100;
constexpr qint64 kAesBlock = 16;

QString gapPath(const QString &dir, const QString &name) { return dir + QLatin1Char('/') + name; }

quint32 headerNumber(const QByteArray &b, int at, int width)
{
    quint32 v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | quint8(b[at + i]);
    return v;
}

// A property list of the backup in dir, read whole; nullopt when it cannot be.
std::optional<QByteArray> readStatusBytes(const QString &dir, const QString &name)
{
    try {
        return openBackupFile(dir, name).readAll(kMaxPlistBytes);
    } catch (const FileSystemError &) {
        return std::nullopt;
    }
}

// A database file whose header promises more pages than the file holds was cut short. The page
// count in the header is trusted only when SQLite itself would trust it (written by a version
// that keeps it, with the matching change counter).
bool sqliteSizeAdds(const QByteArray &head, qint64 fileSize)
{
    quint32 pageSize = headerNumber(head, 16, 2);
    if (pageSize == 1)
        pageSize = 65536;
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
        return false;
    if (fileSize % pageSize != 0)
        return false;
    const quint32 pages = headerNumber(head, 28, 4);
    const bool countValid = pages != 0 && headerNumber(head, 24, 4) == headerNumber(head, 92, 4);
    return !countValid || fileSize >= qint64(pages) * pageSize;
}

// Whether the catalogue opens and lists its Files table.
bool opensAsCatalogue(const RegularFile &file)
{
    try {
        SqliteDb db = SqliteDb::openReadOnly(file);
        SqlStatement q = db.prepare(
            QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'Files'"));
        return q.next();
    } catch (const SqliteError &) {
        return false;
    }
}

}  // namespace

bool manifestKeyPresent(const QString &dir)
{
    const auto bytes = readStatusBytes(dir, QStringLiteral("Manifest.plist"));
    if (!bytes)
        return false;
    if (bytes->startsWith("bplist")) {
        try {
            return parseBplist(*bytes).value(QStringLiteral("ManifestKey")).data().size() > 4;
        } catch (const PlistFormatError &) {
            return false;
        }
    }
    static const QRegularExpression xmlKey(QStringLiteral("<key>ManifestKey</key>") +
                                           QLatin1String(kEcmaSpaceClass) +
                                           QStringLiteral("*<data>"));
    return xmlKey.match(QString::fromLatin1(*bytes)).hasMatch();
}

namespace {

BackupGap catalogueGap(const QString &dir)
{
    std::optional<RegularFile> f;
    qint64 size = 0;
    QByteArray head;
    try {
        f.emplace(openBackupFile(dir, QStringLiteral("Manifest.db")));
        size = f->size();
        head = f->read(kSqliteHeaderBytes);
    } catch (const FileSystemError &e) {
        return e.message() == notRegularFileText() ? BackupGap::CatalogueNotRegular
                                                   : BackupGap::CatalogueDamaged;
    }
    if (head.startsWith(QByteArrayLiteral("SQLite format 3\0"))) {
        if (head.size() < kSqliteHeaderBytes || !sqliteSizeAdds(head, size) || !opensAsCatalogue(*f))
            return BackupGap::CatalogueDamaged;
        return BackupGap::None;
    }
    // Neither a database nor said to be encrypted: zeros, or a file cut before its header.
    if (!isEncryptedBackup(dir))
        return BackupGap::CatalogueDamaged;
    // An encrypted catalogue is whole AES blocks, and useless without its key.
    if (size == 0 || size % kAesBlock != 0)
        return BackupGap::CatalogueDamaged;
    return manifestKeyPresent(dir) ? BackupGap::None : BackupGap::CatalogueKeyMissing;
}

// Status.plist is rewritten by the phone as the snapshot moves on; "finished" is its last state.
// Without the key the file gives no verdict; a file that cannot be read was left half-written.
bool snapshotFinished(const QString &dir)
{
    const QString path = gapPath(dir, QStringLiteral("Status.plist"));
    if (!QFileInfo::exists(path))
        return true;
    const auto bytes = readStatusBytes(dir, QStringLiteral("Status.plist"));
    if (!bytes)
        return false;
    if (bytes->startsWith("bplist")) {
        try {
            const PlistValue root = parseBplist(*bytes);
            if (!root.isDict())
                return false;
            return !root.contains(QStringLiteral("SnapshotState")) ||
                   root.value(QStringLiteral("SnapshotState")).toString() == u"finished";
        } catch (const PlistFormatError &) {
            return false;
        }
    }
    const QString text = QString::fromLatin1(*bytes);
    static const QRegularExpression state(QStringLiteral("<key>SnapshotState</key>") +
                                          QLatin1String(kEcmaSpaceClass) +
                                          QStringLiteral("*<string>([^<]*)</string>"));
    const auto m = state.match(text);
    if (m.hasMatch())
        return m.captured(1) == u"finished";
    return text.contains(QStringLiteral("</plist>"));
}

}  // namespace

BackupGap backupGap(const QString &entryDir, const QString &dir)
{
    if (const BackupGap catalogue = catalogueGap(dir); catalogue != BackupGap::None)
        return catalogue;
    if (!QFileInfo::exists(gapPath(dir, QStringLiteral("Info.plist"))))
        return BackupGap::InfoMissing;
    if (!snapshotFinished(dir))
        return BackupGap::SnapshotUnfinished;
    const QFileInfo entry(QDir::cleanPath(entryDir));
    // Whatever holds the record's name, our run cannot be told to have ended well.
    if (runRecordKind(entry.path(), entry.fileName()) != RunRecordKind::Absent)
        return BackupGap::RunUnfinished;
    return BackupGap::None;
}

bool startedBackupFolder(const QString &entryDir)
{
    const QFileInfo entry(QDir::cleanPath(entryDir));
    return QFileInfo::exists(gapPath(entryDir, QStringLiteral("Info.plist"))) ||
           QFileInfo::exists(gapPath(entryDir, QStringLiteral("Status.plist"))) ||
           runRecordKind(entry.path(), entry.fileName()) != RunRecordKind::Absent;
}

namespace {

// The record's name in the library's folder of backups.
QString runRecordName(const QString &udid)
{
    // The udid comes from the phone's tools: one plain name, or the record would land elsewhere.
    QString name = udid;
    name.replace(u'/', u'_').replace(QChar(0), u'_');
    // A udid too long for a file name beside its folder is named by its digest. The bound leaves
    // room for the suffix of the temporary file the record is written to first.
    constexpr qsizetype kTemporarySuffixBytes = 32;
    constexpr qsizetype kMaxNameBytes =
        255 - qsizetype(sizeof ".unfinished") - 1 - kTemporarySuffixBytes;
    if (QFile::encodeName(name).size() > kMaxNameBytes) {
        name = QStringLiteral("udid-") +
               QString::fromLatin1(QCryptographicHash::hash(udid.toUtf8(), QCryptographicHash::Sha256).toHex());
    }
    return QLatin1Char('.') + name + QStringLiteral(".unfinished");
}

}  // namespace

QString unfinishedRunRecord(const QString &backupRoot, const QString &udid)
{
    return gapPath(backupRoot, runRecordName(udid));
}

RunRecordKind runRecordKind(const QString &backupRoot, const QString &udid)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(unfinishedRunRecord(backupRoot, udid)).constData(), &st) != 0)
        return RunRecordKind::Absent;
    return S_ISREG(st.st_mode) ? RunRecordKind::File : RunRecordKind::Other;
}

RunRecordWrite markRunUnfinished(const QString &backupRoot, const QString &udid,
                                 const QDateTime &started)
{
    if (runRecordKind(backupRoot, udid) == RunRecordKind::Other)
        return RunRecordWrite::NotAFile;
    const QByteArray line = started.toUTC().toString(Qt::ISODateWithMs).toLatin1() + '\n';
    try {
        // Should something take the name meanwhile, the rename replaces that entry itself:
        // a link is never followed, a folder refuses.
        replaceFileAtomically(unfinishedRunRecord(backupRoot, udid), line);
    } catch (const FileSystemError &) {
        return RunRecordWrite::Failed;
    }
    return RunRecordWrite::Written;
}

void clearRunUnfinished(const QString &backupRoot, const QString &udid)
{
    ::unlink(QFile::encodeName(unfinishedRunRecord(backupRoot, udid)).constData());
}

void clearRunUnfinishedAt(int backupFolder, const QString &udid)
{
    ::unlinkat(backupFolder, QFile::encodeName(runRecordName(udid)).constData(), 0);
}

bool keepRunUnfinishedAt(int backupFolder, const QString &udid, const QDateTime &started)
{
    const QByteArray name = QFile::encodeName(runRecordName(udid));
    // O_EXCL: whatever holds the name, a link included, is neither followed nor written.
    const OwnedFd record(::openat(backupFolder, name.constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!record.valid())
        return errno == EEXIST;
    const QByteArray line = started.toUTC().toString(Qt::ISODateWithMs).toLatin1() + '\n';
    // Cut short, the record still marks the run; it is then dated by its own time.
    [[maybe_unused]] const ssize_t written = ::write(record.get(), line.constData(), size_t(line.size()));
    return true;
}

OwnedFd openBackupRoot(const QString &backupRoot)
{
    const QFileInfo root(QDir::cleanPath(backupRoot));
    const OwnedFd library(
        ::open(QFile::encodeName(root.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!library.valid())
        return OwnedFd();
    OwnedFd fd(::openat(library.get(), QFile::encodeName(root.fileName()).constData(),
                        O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode))
        return OwnedFd();
    return fd;
}

QString unfinishedRunStart(const QString &backupRoot, const QString &udid)
{
    constexpr qsizetype kMaxRecordBytes = 64;
    QByteArray bytes;
    struct stat st {};
    try {
        RegularFile record(unfinishedRunRecord(backupRoot, udid));
        if (::fstat(record.descriptor(), &st) != 0)
            return {};
        bytes = record.read(kMaxRecordBytes);
    } catch (const FileSystemError &) {
        return {};
    }
    QDateTime started = QDateTime::fromString(
        QString::fromLatin1(bytes.left(bytes.indexOf('\n')).trimmed()), Qt::ISODateWithMs);
    if (!started.isValid())
        started = QDateTime::fromMSecsSinceEpoch(
            qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000, Qt::UTC);
    return started.toUTC().toString(Qt::ISODateWithMs);
}

QString backupGapCode(BackupGap gap)
{
    switch (gap) {
    case BackupGap::None:
        return QStringLiteral("complete");
    case BackupGap::CatalogueMissing:
        return QStringLiteral("catalogue_missing");
    case BackupGap::CatalogueDamaged:
        return QStringLiteral("catalogue_damaged");
    case BackupGap::CatalogueNotRegular:
        return QStringLiteral("catalogue_not_regular");
    case BackupGap::CatalogueKeyMissing:
        return QStringLiteral("catalogue_key_missing");
    case BackupGap::InfoMissing:
        return QStringLiteral("info_missing");
    case BackupGap::SnapshotUnfinished:
        return QStringLiteral("snapshot_unfinished");
    case BackupGap::RunUnfinished:
        return QStringLiteral("run_unfinished");
    }
    return {};
}

}  // namespace lumaret
