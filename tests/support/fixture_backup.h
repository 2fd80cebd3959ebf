#pragma once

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
class FixtureBackup {
public:
    enum class PlistFormat { Binary, Xml };

    // dir is the folder that will hold Manifest.db; it is created.
    explicit FixtureBackup(const QString &dir);

    QString dir() const { return _dir; }

    // Info.plist with the usual device keys; an empty value leaves that key out.
    void writeInfo(const QString &deviceName, const QString &productVersion,
                   const QString &lastBackupDate = {}, const QString &displayName = {});
    void writeInfoPlist(const QByteArray &bytes);

    // Manifest.plist with IsEncrypted (left out when nullopt) beside the usual keys.
    void writeManifestPlist(std::optional<bool> isEncrypted, PlistFormat format = PlistFormat::Binary,
                            const QList<QPair<QString, PlistNode>> &extra = {});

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
    struct Row {
        QString fileId;
        QString domain;
        QString relativePath;
        int flags = 1;
        QByteArray file;
    };

    QString _dir;
    QList<Row> _rows;
};

}  // namespace lumaret::test
