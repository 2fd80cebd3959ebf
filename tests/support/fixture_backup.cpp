/*
 * Lays out a phone backup on disk, plain or encrypted. Adding a file writes its content at once
 * but only queues its catalogue row in memory; writeManifestDb() turns the queued rows into the
 * database, so it has to run after the last addition. For an encrypted backup the constructor
 * generates one set of keys, which the manifest, the stored files and the catalogue then share, so
 * that a reader can go from the keybag in Manifest.plist to each file key. Failed file writes
 * throw, so a test does not go on with half a fixture.
 */
#include "fixture_backup.h"

#include "support/sqlite_writer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVariant>

#include <stdexcept>

namespace lumaret::test {

namespace {

// Creates the parent folders as well, which is how the two-digit folders of stored files come into
// being. A short write counts as a failure.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write fixture file " + path.toStdString());
}

}  // namespace

FixtureBackup::FixtureBackup(const QString &dir, const std::optional<EncryptionOptions> &encryption)
    : _dir(dir), _encryption(encryption)
{
    QDir().mkpath(dir);
    if (_encryption) {
        // Generated once per fixture: the keybag and the data encrypted later must come from the
        // same keys.
        _keys = FixtureKeys::generate(*_encryption);
        _fileClass = _encryption->fileClass;
    }
}

void FixtureBackup::writeInfo(const QString &deviceName, const QString &productVersion,
                              const QString &lastBackupDate, const QString &displayName)
{
    PlistNode root = PlistNode::dict({});
    root.set("Build Version", PlistNode::str("21E236"));
    if (!deviceName.isEmpty())
        root.set("Device Name", PlistNode::str(deviceName));
    if (!displayName.isEmpty())
        root.set("Display Name", PlistNode::str(displayName));
    root.set("GUID", PlistNode::str("5B2C8F0A9D1E4C7B8A6F3E2D1C0B9A87"));
    if (!lastBackupDate.isEmpty()) {
        // A date without a zone or offset is read as local time, so a test that needs an exact
        // moment should pass one ending in Z.
        const QDateTime t = QDateTime::fromString(lastBackupDate, Qt::ISODate);
        // Property list dates count seconds from the start of 2001 in UTC: 2001-01-02T00:00:00Z
        // becomes 86400.
        const double secs = double(QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC)
                                       .msecsTo(t)) / 1000.0;
        root.set("Last Backup Date", PlistNode::date(secs));
    }
    root.set("Product Name", PlistNode::str("iPhone 13"));
    root.set("Product Type", PlistNode::str("iPhone14,5"));
    if (!productVersion.isEmpty())
        root.set("Product Version", PlistNode::str(productVersion));
    root.set("Serial Number", PlistNode::str("F00000000000"));
    root.set("Target Type", PlistNode::str("Device"));
    // The identifier follows the name of the backup folder, in upper case.
    root.set("Unique Identifier", PlistNode::str(QDir(_dir).dirName().toUpper()));
    writeInfoPlist(writeXmlPlist(root));
}

void FixtureBackup::writeInfoPlist(const QByteArray &bytes)
{
    writeBytes(_dir + "/Info.plist", bytes);
}

void FixtureBackup::writeStatusPlist(const QString &snapshotState, PlistFormat format)
{
    PlistNode root = PlistNode::dict({});
    root.set("BackupState", PlistNode::str("new"));
    root.set("Date", PlistNode::date(7.3e8));
    root.set("IsFullBackup", PlistNode::boolean_(false));
    root.set("SnapshotState", PlistNode::str(snapshotState));
    root.set("UUID", PlistNode::str("5F3E1C2A-0B7D-4E8F-9A61-2D4C6B8E0F13"));
    root.set("Version", PlistNode::str("3.3"));
    const QByteArray bytes =
        format == PlistFormat::Binary ? writeBinaryPlist(root) : writeXmlPlist(root);
    writeBytes(_dir + "/Status.plist", bytes);
}

// isEncrypted sets only the flag in the file. The keybag content and ManifestKey follow the
// options given to the constructor, so a test can make the two disagree.
void FixtureBackup::writeManifestPlist(std::optional<bool> isEncrypted, PlistFormat format,
                                       const QList<QPair<QString, PlistNode>> &extra)
{
    PlistNode root = PlistNode::dict({});
    // The key is present in a plain backup too, with empty data.
    root.set("BackupKeyBag", PlistNode::data_(_encryption ? _keys.keybag : QByteArray()));
    if (_encryption)
        root.set("ManifestKey", PlistNode::data_(_keys.manifestKeyRecord));
    root.set("Version", PlistNode::str("10.0"));
    root.set("Date", PlistNode::date(7.3e8));
    root.set("SystemDomainsVersion", PlistNode::str("24.0"));
    root.set("WasPasscodeSet", PlistNode::boolean_(true));
    root.set("Lockdown", PlistNode::dict({{"ProductVersion", PlistNode::str("17.4")},
                                          {"DeviceName", PlistNode::str("iPhone")}}));
    if (isEncrypted)
        root.set("IsEncrypted", PlistNode::boolean_(*isEncrypted));
    for (const auto &e : extra)
        root.set(e.first, e.second);
    writeBytes(_dir + "/Manifest.plist",
               format == PlistFormat::Binary ? writeBinaryPlist(root) : writeXmlPlist(root));
}

QString FixtureBackup::fileIdFor(const QString &domain, const QString &relativePath)
{
    // The domain and path are joined by one hyphen and hashed as UTF-8, so the id depends on
    // neither the content nor the backup folder.
    const QByteArray key = (domain + QLatin1Char('-') + relativePath).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex());
}

QString FixtureBackup::storedPath(const QString &fileId) const
{
    // An id starting with ab is stored in the subfolder ab, under its full name.
    return _dir + QLatin1Char('/') + fileId.left(2) + QLatin1Char('/') + fileId;
}

// Writes the stored file and queues its row. In an encrypted backup each file gets a fresh random
// key, which encrypts the content and is itself wrapped with the key of the current protection
// class. That class must be one the keybag holds, 1 to 11.
QString FixtureBackup::addFile(const QString &domain, const QString &relativePath,
                               const QByteArray &content, const QDateTime &modified)
{
    const QString id = fileIdFor(domain, relativePath);
    std::optional<QByteArray> wrapped;
    if (_encryption) {
        const QByteArray fileKey = randomBytes(32);
        writeBytes(storedPath(id), opensslEncrypt(fileKey, content));
        // The class number goes in front of the wrapped key, in little-endian order, to tell a
        // reader which class key unwraps it.
        wrapped = le32(_fileClass) + opensslWrap(_keys.classKeys.value(_fileClass), fileKey);
    } else {
        writeBytes(storedPath(id), content);
    }
    // Set after the content is written, since writing would move the time to now.
    if (modified.isValid())
        setModified(storedPath(id), modified);
    addCatalogueRow(id, domain, relativePath, 1,
                    mbFileArchive(relativePath, content.size(), _fileClass, wrapped));
    return id;
}

QString FixtureBackup::addDatabase(const QString &domain, const QString &relativePath,
                                   const QString &sql)
{
    // The database is built in a temporary folder that goes away on return; only its bytes enter
    // the backup, under the hashed name.
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/db.sqlite";
    runSqlScript(path, sql);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read fixture database");
    return addFile(domain, relativePath, f.readAll());
}

QString FixtureBackup::addMissingFile(const QString &domain, const QString &relativePath)
{
    const QString id = fileIdFor(domain, relativePath);
    // With no archive passed, the row's file column becomes NULL.
    addCatalogueRow(id, domain, relativePath);
    return id;
}

// Takes the id as given, with no check that it matches the domain and path or that a stored file
// exists.
void FixtureBackup::addCatalogueRow(const QString &fileId, const QString &domain,
                                    const QString &relativePath, int flags,
                                    const QByteArray &fileBlob)
{
    _rows.append({fileId, domain, relativePath, flags, fileBlob});
}

void FixtureBackup::writeManifestDb()
{
    QTemporaryDir tmp;
    // The clear catalogue of an encrypted backup is built outside the backup folder, so only its
    // encrypted form appears there.
    const QString plain = _encryption ? tmp.path() + "/Manifest.db" : _dir + "/Manifest.db";
    writeCatalogue(plain);
    if (_encryption) {
        QFile f(plain);
        if (!f.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read fixture catalogue");
        writeBytes(_dir + "/Manifest.db", opensslEncrypt(_keys.manifestKey, f.readAll()));
    }
}

void FixtureBackup::writeCatalogue(const QString &path) const
{
    // Starts from no file, as CREATE TABLE would fail on tables left by an earlier call. The
    // queued rows are kept, so a repeated call writes the old and the new ones.
    QFile::remove(path);
    runSqlScript(path,
                 "CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, "
                 "flags INTEGER, file BLOB);"
                 "CREATE INDEX FilesDomainIdx ON Files(domain);"
                 "CREATE INDEX FilesRelativePathIdx ON Files(relativePath);"
                 "CREATE INDEX FilesFlagsIdx ON Files(flags);"
                 "CREATE TABLE Properties (key TEXT PRIMARY KEY, value BLOB);");
    QList<QVariantList> rows;
    rows.reserve(_rows.size());
    for (const Row &r : _rows) {
        // A null array is stored as SQL NULL, while an empty but non-null one stays an empty blob.
        rows.append({r.fileId, r.domain, r.relativePath, r.flags,
                     r.file.isNull() ? QVariant() : QVariant(r.file)});
    }
    // When two rows share a file id, the one added later replaces the earlier instead of failing
    // on the primary key.
    insertRows(path, "INSERT OR REPLACE INTO Files VALUES (?, ?, ?, ?, ?)", rows);
}

void FixtureBackup::setModified(const QString &path, const QDateTime &when)
{
    // ReadWrite leaves the content in place, where WriteOnly alone would truncate it; the file has
    // to be open for its time to be set.
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite) || !f.setFileTime(when, QFileDevice::FileModificationTime))
        throw std::runtime_error("cannot set fixture file time");
}

}  // namespace lumaret::test
