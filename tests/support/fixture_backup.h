#pragma once

#include "support/fixture_crypto.h"
#include "support/plist_writer.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace lumaret::test {

// Writes a synthetic backup in the layout idevicebackup2 leaves on disk: Info.plist (XML),
// Manifest.plist, Manifest.db with the real Files table, and every stored file at
// <first two hex digits of its file id>/<file id>, the id being SHA-1 of "domain-relativePath".
//
// Files are written as they are added; the catalogue is written by writeManifestDb(), which may be
// called again after more additions.
//
// With encryption options the backup is encrypted as phones do it: Manifest.plist carries the
// keybag and ManifestKey, Manifest.db and every stored file are AES-256-CBC encrypted, and each
// catalogue row's "file" column holds the MBFile archive with the wrapped file key. Without, the
// files are stored in clear and the archive has no EncryptionKey.
class FixtureBackup {
public:
    enum class PlistFormat { Binary, Xml };

    // dir is the folder that will hold Manifest.db; it is created.
    explicit FixtureBackup(const QString &dir,
                           const std::optional<EncryptionOptions> &encryption = std::nullopt);

    QString dir() const { return _dir; }
    bool encrypted() const { return _encryption.has_value(); }
    // The key material of an encrypted backup (empty for a plain one).
    const FixtureKeys &keys() const { return _keys; }
    // ProtectionClass of the files added from now on.
    void setProtectionClass(quint32 cls) { _fileClass = cls; }

    // Info.plist with the usual device keys; an empty value leaves that key out.
    void writeInfo(const QString &deviceName, const QString &productVersion,
                   const QString &lastBackupDate = {}, const QString &displayName = {});
    void writeInfoPlist(const QByteArray &bytes);

    // Manifest.plist with IsEncrypted (left out when nullopt) beside the usual keys, and the
    // keybag and ManifestKey of an encrypted backup.
    void writeManifestPlist(std::optional<bool> isEncrypted, PlistFormat format = PlistFormat::Binary,
                            const QList<QPair<QString, PlistNode>> &extra = {});

    // Status.plist as the phone leaves it: SnapshotState "finished" once the backup is whole,
    // "new" or "uploading" while it runs.
    void writeStatusPlist(const QString &snapshotState, PlistFormat format = PlistFormat::Binary);

    // Stores content under domain and relativePath; returns its file id.
    QString addFile(const QString &domain, const QString &relativePath, const QByteArray &content,
                    const QDateTime &modified = {});
    // Builds an SQLite database from sql and stores it like addFile; returns its file id.
    QString addDatabase(const QString &domain, const QString &relativePath, const QString &sql);
    // A catalogue row whose stored file is absent.
    QString addMissingFile(const QString &domain, const QString &relativePath);
    // A catalogue row with a file id of the caller's choice (which may be hostile).
    void addCatalogueRow(const QString &fileId, const QString &domain, const QString &relativePath,
                         int flags = 1, const QByteArray &fileBlob = {});

    // Writes Manifest.db from the rows added so far (replacing any earlier one).
    void writeManifestDb();

    static QString fileIdFor(const QString &domain, const QString &relativePath);
    QString storedPath(const QString &fileId) const;

    // Sets the modification time of a file below the backup folder.
    static void setModified(const QString &path, const QDateTime &when);

private:
    void writeCatalogue(const QString &path) const;

    struct Row {
        QString fileId;
        QString domain;
        QString relativePath;
        int flags = 1;
        QByteArray file;
    };

    QString _dir;
    QList<Row> _rows;
    std::optional<EncryptionOptions> _encryption;
    FixtureKeys _keys;
    quint32 _fileClass = 3;
};

}  // namespace lumaret::test
