/*
 * Finds the backups in a library folder and gathers what the list shows about each. listBackups
 * walks the sub-folders of "backup" and summaryOf joins the place of the catalogue, the Info.plist
 * fields, the size, the encryption verdict and the completeness gap. For the verdict,
 * isEncryptedBackup asks bplistRootBool, which follows byte offsets to one flag without parsing
 * the whole list, then tries a text search and last the catalogue's first bytes. A missing or
 * unreadable property list becomes an empty value, while a folder that cannot be listed throws.
 * The functions share no state.
 */
#include "services/backup/backup_service.h"

#include "services/backup/backup_completeness.h"
#include "services/backup/plist_text_scan.h"
#include "services/base/backup_files.h"
#include "services/base/fs_error.h"
#include "services/base/text_utils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <cerrno>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaret {

namespace fs = std::filesystem;

namespace {

// Real Info.plist files hold a few device fields and the installed applications' details: a few
// kilobytes to a few hundred. Anything far larger is not read.
constexpr qint64 kMaxInfoPlistBytes = 16 * 1024 * 1024;

// Uses QFile's file name encoding, as fromFsPath does on the way back, so a listed name can be
// opened again.
fs::path toFsPath(const QString &path) { return fs::path(QFile::encodeName(path).toStdString()); }

QString fromFsPath(const fs::path &path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

QString join(const QString &dir, const QString &name) { return dir + QLatin1Char('/') + name; }

// Anything but a folder at the catalogue's name marks the backup: a link, a pipe or a device there
// is found, and then told apart as not an ordinary file, never taken for a missing catalogue.
bool hasManifestDb(const QString &dir)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(join(dir, "Manifest.db")).constData(), &st) == 0 &&
           !S_ISDIR(st.st_mode);
}

[[noreturn]] void throwListing(const QString &dir, const std::error_code &ec)
{
    throw FileSystemError(QString::fromStdString(ec.message()), dir);
}

// The sub-folders of dir in listing order. Throws FileSystemError when dir cannot be listed.
QStringList subFolders(const QString &dir)
{
    QStringList out;
    std::error_code ec;
    fs::directory_iterator it(toFsPath(dir), ec);
    if (ec)
        throwListing(dir, ec);
    // A failed increment sets ec and turns the iterator into the end iterator, so the loop stops
    // and the test after it reports the error instead of returning a shortened list.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        // A separate error code, so one entry whose type cannot be told is skipped without failing
        // the listing. is_directory follows links, so a link to a folder counts.
        std::error_code typeEc;
        if (it->is_directory(typeEc))
            out << fromFsPath(it->path());
    }
    if (ec)
        throwListing(dir, ec);
    return out;
}

// A property list of the backup in dir, read whole: nullopt when it is not a regular file, is
// larger than any real one, or cannot be read.
std::optional<QByteArray> readPlist(const QString &dir, const QString &name)
{
    try {
        return openBackupFile(dir, name).readAll(kMaxPlistBytes);
    } catch (const FileSystemError &) {
        return std::nullopt;
    }
}

// Bounds-checked big-endian reads over the bytes of a property list.
class BeReader {
public:
    explicit BeReader(const QByteArray &b) : _b(b) {}

    std::optional<quint64> uint(quint64 offset, quint64 width) const
    {
        // The offset is tested before the subtraction, which could otherwise wrap, and offset +
        // width is never formed because it could overflow. With 40 bytes, offset 38 and width 4,
        // only 2 bytes remain and the read yields nullopt.
        if (width == 0 || width > 8 || offset > quint64(_b.size()) ||
            width > quint64(_b.size()) - offset)
            return std::nullopt;
        quint64 v = 0;
        for (quint64 i = 0; i < width; ++i)
            v = (v << 8) | quint8(_b[qsizetype(offset + i)]);
        return v;
    }
    std::optional<quint8> byte(quint64 offset) const
    {
        auto v = uint(offset, 1);
        return v ? std::optional<quint8>(quint8(*v)) : std::nullopt;
    }

private:
    // A reference, not a copy: the byte array must outlive the reader.
    const QByteArray &_b;
};

// a + b * c without wrapping; nullopt on overflow.
std::optional<quint64> addMul(quint64 a, quint64 b, quint64 c)
{
    quint64 prod = 0;
    quint64 sum = 0;
    if (__builtin_mul_overflow(b, c, &prod) || __builtin_add_overflow(a, prod, &sum))
        return std::nullopt;
    return sum;
}

// For a dictionary the count is the number of key/value pairs, for a string the number of
// characters. contentStart is the first byte after the marker and any separate count.
struct CountedObject {
    quint64 count = 0;
    quint64 contentStart = 0;
};

// The count and content start of the object whose marker lies at offset.
std::optional<CountedObject> readCount(const BeReader &r, quint64 offset)
{
    auto marker = r.byte(offset);
    if (!marker)
        return std::nullopt;
    // A small count sits in the marker itself: 0xD3 at offset 100 is a dictionary of 3 pairs whose
    // content starts at 101.
    const quint8 low = *marker & 0x0F;
    if (low != 0x0F)
        return CountedObject{low, offset + 1};
    auto sizeByte = r.byte(offset + 1);
    if (!sizeByte)
        return std::nullopt;
    // The low four bits give the width of the count as a power of two. For DF 10 14 at offset 100,
    // k is 0, the width 1 and the count 20, so the content starts at 103.
    const unsigned k = *sizeByte & 0x0F;
    if (k > 3)  // a count wider than 8 bytes cannot be read
        return std::nullopt;
    const quint64 width = quint64(1) << k;
    auto count = r.uint(offset + 2, width);
    if (!count)
        return std::nullopt;
    return CountedObject{*count, offset + 2 + width};
}

}  // namespace

std::optional<bool> bplistRootBool(const QByteArray &bytes)
{
    // An 8-byte header and the 32-byte trailer make 40. This test is what allows the four trailer
    // reads below to be dereferenced unchecked.
    if (bytes.size() < 40 || !bytes.startsWith("bplist"))
        return std::nullopt;
    const BeReader r(bytes);
    const quint64 len = quint64(bytes.size());
    // The trailer is the last 32 bytes. In a list of 100 bytes it starts at 68, with the offset
    // size at 74, the reference size at 75, the root object's number at 84 and the start of the
    // offset table at 92.
    const quint64 offsetSize = *r.byte(len - 26);
    const quint64 refSize = *r.byte(len - 25);
    const quint64 top = *r.uint(len - 16, 8);
    const quint64 tableStart = *r.uint(len - 8, 8);

    // Turns an object number into its byte offset: with the table at 200 and 2-byte offsets,
    // object 3 is looked up at 206. An offset size of 0 or above 8 is refused by uint.
    auto offsetOf = [&](quint64 object) -> std::optional<quint64> {
        auto at = addMul(tableStart, object, offsetSize);
        return at ? r.uint(*at, offsetSize) : std::nullopt;
    };

    auto rootOffset = offsetOf(top);
    if (!rootOffset)
        return std::nullopt;
    auto rootMarker = r.byte(*rootOffset);
    // A high half of 0xD marks a dictionary; a root of another type has no keys to search.
    if (!rootMarker || (*rootMarker >> 4) != 0xD)
        return std::nullopt;
    auto dict = readCount(r, *rootOffset);
    if (!dict)
        return std::nullopt;

    // A dictionary stores all its key references first and then all its value references. The
    // count comes from the file, but one far beyond the data ends the loop at the first reference
    // that lies outside the bytes.
    for (quint64 a = 0; a < dict->count; ++a) {
        auto keyRefAt = addMul(dict->contentStart, a, refSize);
        auto keyRef = keyRefAt ? r.uint(*keyRefAt, refSize) : std::nullopt;
        if (!keyRef)
            return std::nullopt;
        auto keyOffset = offsetOf(*keyRef);
        if (!keyOffset)
            return std::nullopt;
        auto keyMarker = r.byte(*keyOffset);
        if (!keyMarker)
            return std::nullopt;
        // 0x5 marks an ASCII string. Keys of other types cannot match and are passed over.
        if ((*keyMarker >> 4) != 0x5)
            continue;
        auto key = readCount(r, *keyOffset);
        if (!key)
            return std::nullopt;
        // "IsEncrypted" has 11 characters. The start is compared with len before the subtraction,
        // so a string running past the end is skipped without wrapping.
        if (key->count != 11 || key->contentStart > len || len - key->contentStart < 11 ||
            bytes.mid(qsizetype(key->contentStart), 11) != "IsEncrypted")
            continue;

        // n + a cannot overflow: a < n and n came from at most 8 bytes, but check anyway.
        quint64 valueIndex = 0;
        if (__builtin_add_overflow(dict->count, a, &valueIndex))
            return std::nullopt;
        // With 5 pairs and the key at index 2, the value reference is number 7 in the content;
        // with 1-byte references it lies 7 bytes after contentStart.
        auto valueRefAt = addMul(dict->contentStart, valueIndex, refSize);
        auto valueRef = valueRefAt ? r.uint(*valueRefAt, refSize) : std::nullopt;
        auto valueOffset = valueRef ? offsetOf(*valueRef) : std::nullopt;
        auto valueMarker = valueOffset ? r.byte(*valueOffset) : std::nullopt;
        // 0x09 is true and 0x08 false. An empty optional equals neither, so a broken reference
        // chain ends in nullopt, as does a value that is no boolean.
        if (valueMarker == 0x09)
            return true;
        if (valueMarker == 0x08)
            return false;
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> findBackupDir(const QString &dir, const QString &udid)
{
    // The nearest place wins: dir itself, then dir/udid, then each sub-folder and the folder of
    // the same name inside it. Among sub-folders the first match in listing order is returned.
    if (hasManifestDb(dir))
        return dir;
    if (!udid.isEmpty() && hasManifestDb(join(dir, udid)))
        return join(dir, udid);
    // subFolders throws for a path that is not a folder; here that simply means no backup.
    if (!QFileInfo(dir).isDir())
        return std::nullopt;
    for (const QString &c : subFolders(dir)) {
        if (hasManifestDb(c))
            return c;
        // Covers a device folder nested in one of its own name, such as ABC/ABC/Manifest.db.
        const QString inner = join(c, QFileInfo(c).fileName());
        if (hasManifestDb(inner))
            return inner;
    }
    return std::nullopt;
}

BackupInfo _readBackupInfo(const QString &dir)
{
    const QString path = join(dir, "Info.plist");
    if (!QFileInfo::exists(path))
        return {};
    std::optional<QByteArray> bytes;
    try {
        bytes = openBackupFile(dir, QStringLiteral("Info.plist")).readAll(kMaxInfoPlistBytes);
    } catch (const FileSystemError &) {
        return {};
    }
    // Stateless makes a sequence cut off at the end count as an error too, so text that is not
    // valid UTF-8 throughout gives an empty result.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        return {};

    PlistTextScanner scanner(std::move(text));
    const QStringList elements = {QStringLiteral("string"), QStringLiteral("date")};
    const auto valueOf = [&](const char *key) {
        return scanner.value(QString::fromLatin1(key), elements);
    };
    BackupInfo info;
    // The name titles the backup's card, the report and the export names.
    info.insert("Device Name", withoutBidiControls(valueOf("Device Name").value_or(
                                   valueOf("Display Name").value_or("iPhone"))));
    // Once the file is decoded these keys are always set, empty when the list lacks them; a wholly
    // empty result means it could not be read.
    info.insert("Product Version", valueOf("Product Version").value_or(QString()));
    info.insert("Last Backup Date", valueOf("Last Backup Date").value_or(QString()));
    return info;
}

bool _manifestDbReadable(const QString &dir)
{
    const QString path = join(dir, "Manifest.db");
    // True here means "not seen to be encrypted". A missing or unreadable catalogue must not look
    // encrypted to isEncryptedBackup.
    if (!QFileInfo::exists(path))
        return true;
    try {
        // The literal keeps its explicit zero byte, making 16 bytes to match the 16 read; built
        // from a plain C string it would stop at 15 and never compare equal.
        return openBackupFile(dir, QStringLiteral("Manifest.db")).read(16) ==
               QByteArrayLiteral("SQLite format 3\0");
    } catch (const FileSystemError &) {
        return true;
    }
}

bool isEncryptedBackup(const QString &dir)
{
    std::optional<bool> verdict;
    const QString plist = join(dir, "Manifest.plist");
    if (QFileInfo::exists(plist)) {
        if (const auto bytes = readPlist(dir, QStringLiteral("Manifest.plist"))) {
            verdict = bplistRootBool(*bytes);
            if (!verdict) {
                // For a list in XML form, where bplistRootBool finds no binary header. Latin-1
                // maps every byte to a character, so the conversion cannot fail on odd content.
                static const QRegularExpression re(
                    QStringLiteral("<key>IsEncrypted</key>") + QLatin1String(kEcmaSpaceClass) +
                    QStringLiteral("*<(true|false)") + QLatin1String(kEcmaSpaceClass) +
                    QStringLiteral("*/>"));
                const auto m = re.match(QString::fromLatin1(*bytes));
                if (m.hasMatch())
                    verdict = m.captured(1) == QLatin1String("true");
            }
        }
    }
    if (verdict)
        return *verdict;
    // Without a flag, both signs are needed: a catalogue that does not start as a database and a
    // key to read it with. A damaged catalogue with no key therefore counts as not encrypted.
    return !_manifestDbReadable(dir) && manifestKeyPresent(dir);
}

QString _manifestDate(const QString &dir)
{
    const QFileInfo fi(join(dir, "Manifest.db"));
    if (!fi.exists())
        return {};
    const QDateTime t = fi.lastModified().toUTC();
    if (!t.isValid())
        return {};
    // Gives text such as "2024-06-01T09:00:00.000Z", which listBackups can order by comparing
    // strings.
    return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

namespace {

// The summary of one device folder of the library, nullopt when it holds no backup.
std::optional<BackupSummary> summaryOf(const QString &entry)
{
    const auto found = findBackupDir(entry);
    // A backup cut short before its catalogue came is still the user's data: listed, incomplete.
    if (!found && !startedBackupFolder(entry))
        return std::nullopt;
    const QString dir = found.value_or(entry);
    const BackupInfo info = _readBackupInfo(dir);
    BackupSummary s;
    // The identifier is the name of the library's folder even when the catalogue was found deeper,
    // so udid and the last part of path can differ.
    s.udid = QFileInfo(entry).fileName();
    s.path = dir;
    s.device_name = info.isEmpty() ? QStringLiteral("iPhone") : info.value("Device Name");
    s.ios = info.value("Product Version");
    const QString last = info.value("Last Backup Date");
    s.date = last.isEmpty() ? _manifestDate(dir) : last;
    const FolderSize size = _dirSize(dir);
    s.size = size.bytes;
    s.unreadable = size.unreadable;
    s.sizeCut = size.cut;
    s.encrypted = isEncryptedBackup(dir);
    // backupGap is asked only when a catalogue was found; otherwise the folder got here through
    // startedBackupFolder and the gap is already known.
    s.gap = found ? backupGap(entry, dir) : BackupGap::CatalogueMissing;
    // Splits the entry into the library's backup folder and the device folder's name, because the
    // run record lies beside the device folder and not in it.
    const QFileInfo entryInfo(QDir::cleanPath(entry));
    s.runStarted = unfinishedRunStart(entryInfo.path(), entryInfo.fileName());
    return s;
}

}  // namespace

// Lists each entry, files and hidden ones included, as "name/inode". A folder replaced under the
// same name changes the list when its inode number differs, and "/" cannot occur in a name, so the
// two parts stay distinct.
QStringList libraryEntries(const QString &outputDir)
{
    QStringList out;
    DIR *dir = ::opendir(QFile::encodeName(join(outputDir, "backup")).constData());
    if (!dir)
        return out;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArrayView name(entry->d_name);
        if (name != "." && name != "..")
            out << QFile::decodeName(entry->d_name) + QLatin1Char('/') + QString::number(entry->d_ino);
    }
    ::closedir(dir);
    // readdir promises no order; sorting lets two results be compared directly.
    out.sort();
    return out;
}

QList<BackupSummary> listBackups(const QString &outputDir)
{
    const QString root = join(outputDir, "backup");
    // A library without a backup folder is simply empty. One that exists but cannot be listed
    // throws from subFolders, outside the try below.
    if (!QFileInfo(root).isDir())
        return {};
    QList<BackupSummary> out;
    for (const QString &entry : subFolders(root)) {
        // Each folder on its own: one that cannot be read is left out, never the whole library.
        try {
            if (std::optional<BackupSummary> s = summaryOf(entry))
                out << *s;
        } catch (const FileSystemError &) {
            continue;
        }
    }
    // Newest first by comparing the date text, which works for ISO 8601 dates in UTC because their
    // fields have fixed widths. Entries without a date come last, and equal dates keep their
    // listing order.
    std::stable_sort(out.begin(), out.end(),
                     [](const BackupSummary &a, const BackupSummary &b) { return a.date > b.date; });
    return out;
}

}  // namespace lumaret
