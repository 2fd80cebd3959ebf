/*
 * Turns a backup password into keys, and one catalogue entry at a time into a readable file.
 * unlockBackup goes from Manifest.plist through the keybag and the password key to the class keys,
 * then unwraps the manifest key with one of them. decryptedCopy later takes these keys with a file
 * id and its metadata: fileKeyInfo yields the protection class and the wrapped file key, the class
 * key unwraps it, and the file is decrypted into the cache. File ids come from the catalogue, so
 * decryptedCopy tests them before a path is built from them.
 */
#include "backup_crypto.h"

#include "services/backup/bplist.h"
#include "services/backup/decrypted_cache.h"
#include "services/base/backup_files.h"
#include "services/base/fs_error.h"
#include "services/base/private_temp.h"

#include <QFileInfo>
#include <QtEndian>

#include <stdexcept>

namespace lumaret {

namespace {

PlistValue archivedObject(const PlistValue &objects, const PlistValue &uid)
{
    // Both uses in fileKeyInfo have checked that uid really is a Uid. The index is compared as an
    // unsigned 64-bit number before it is narrowed, so a huge reference throws instead of turning
    // into a negative position.
    const quint64 index = uid.toUid().value;
    if (index >= quint64(objects.size()))
        throw std::out_of_range("archived reference outside $objects");
    return objects.at(qsizetype(index));
}

// The data of an archived NSData / NSMutableData, which is either the data itself or a
// dictionary holding it under "NS.data".
std::optional<QByteArray> archivedData(const PlistValue &object)
{
    if (object.type() == PlistValue::Type::Data)
        return object.toByteArray();
    const PlistValue inner = object.value(QStringLiteral("NS.data"));
    if (inner.type() == PlistValue::Type::Data)
        return inner.toByteArray();
    return std::nullopt;
}

}  // namespace

QString BackupKeys::cachePath(const QString &fileId) const
{
    return cacheDir + QLatin1Char('/') + fileId.left(2) + QLatin1Char('/') + fileId;
}

bool isPlainFileId(const QString &fileId)
{
    if (fileId.size() < 3 || fileId.startsWith(QLatin1String("..")))
        return false;
    // Control characters never appear in a real id (40 hex digits) and must not reach a path.
    for (QChar c : fileId) {
        const char16_t u = c.unicode();
        // 0x7F to 0x9F are DEL and the C1 control characters. Other characters beyond ASCII pass.
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || u < 0x20 || (u >= 0x7F && u <= 0x9F))
            return false;
    }
    return true;
}

QString storedFilePath(const QString &backupDir, const QString &fileId)
{
    return backupDir + QLatin1Char('/') + fileId.left(2) + QLatin1Char('/') + fileId;
}

std::optional<QString> storedFile(const QString &backupDir, const QString &fileId)
{
    // The id is tested first because its first two characters are then used as a folder name.
    if (!isPlainFileId(fileId) || !isRegularFileBelow(backupDir, fileId.left(2), fileId))
        return std::nullopt;
    return storedFilePath(backupDir, fileId);
}

BackupKeys unlockBackup(const QString &backupPath, const QString &password,
                        const QString &cacheDir)
{
    const ManifestPlistKeys plist = readManifestPlistKeys(backupPath);
    if (!plist.keybag)
        throw UnsupportedBackup(QStringLiteral("trousseau absent"));
    // Four bytes of class number precede the wrapped key, so 12 is the least that leaves 8 bytes
    // to unwrap; it also keeps the two reads of manifestKey below in range.
    if (!plist.manifestKey || plist.manifestKey->size() < 12)
        throw UnsupportedBackup(QStringLiteral("sauvegarde chiffrée d'un ancien format"));
    const Keybag bag = parseKeybag(*plist.keybag);

    QByteArray passwordUtf8 = password.toUtf8();
    const WipeOnExit wipePassword(passwordUtf8);
    QByteArray passwordKey = derivePasswordKey(bag, passwordUtf8);
    const WipeOnExit wipeKey(passwordKey);

    BackupKeys keys;
    keys.backupPath = backupPath;
    keys.cacheDir = cacheDir;
    keys.classKeys = unwrapClassKeys(bag, passwordKey);

    // Unlike the keybag's numbers, the class in front of the manifest key is little-endian.
    const qint64 cls = qFromLittleEndian<quint32>(plist.manifestKey->constData());
    // Leading bytes 03 00 00 00 select class 3. A class the keybag did not yield and a key that
    // fails to unwrap both leave manifestKey empty and end in the same error.
    const auto classKey = keys.classKeys.constFind(cls);
    std::optional<QByteArray> manifestKey;
    if (classKey != keys.classKeys.constEnd())
        manifestKey = aesUnwrap(*classKey, QByteArrayView(*plist.manifestKey).sliced(4));
    if (!manifestKey)
        throw UnsupportedBackup(QStringLiteral("clé de l'index illisible"));
    keys.manifestKey = *manifestKey;
    return keys;
}

// The metadata is a keyed archive: "$top"/"root" is a reference into the flat "$objects" array,
// and the EncryptionKey of the object found there is a second reference into it.
std::optional<std::pair<qint64, QByteArray>> fileKeyInfo(const QByteArray &file)
{
    const PlistValue root = parseBplist(file);
    const PlistValue objects = root.value(QStringLiteral("$objects"));
    const PlistValue top = root.value(QStringLiteral("$top")).value(QStringLiteral("root"));
    if (!objects.isArray() || top.type() != PlistValue::Type::Uid)
        return std::nullopt;
    const PlistValue mbFile = archivedObject(objects, top);
    const PlistValue protection = mbFile.value(QStringLiteral("ProtectionClass"));
    const PlistValue keyRef = mbFile.value(QStringLiteral("EncryptionKey"));
    // decryptedCopy takes nullopt as "stored in clear" and hands out the stored file itself.
    if (protection.type() != PlistValue::Type::Integer ||
        keyRef.type() != PlistValue::Type::Uid)
        return std::nullopt;
    const std::optional<QByteArray> data = archivedData(archivedObject(objects, keyRef));
    if (!data || data->size() < 12)
        return std::nullopt;
    // The class comes from ProtectionClass, so the four bytes in front of the wrapped key are
    // dropped: 44 bytes of data leave 40 for aesUnwrap.
    return std::make_pair(protection.toInteger(), data->mid(4));
}

QString decryptedCopy(const BackupKeys &keys, const QString &fileId,
                      const std::optional<QByteArray> &file)
{
    if (!isPlainFileId(fileId))
        throw FileSystemError(QStringLiteral("fichier absent de la sauvegarde"), keys.backupPath);
    const QString target = keys.cachePath(fileId);
    // A copy made earlier ends the work here, before the stored file or the metadata is looked at.
    if (usableDecryptedCopy(target))
        return target;
    const std::optional<QString> stored = storedFile(keys.backupPath, fileId);
    if (!stored)
        throw FileSystemError(QStringLiteral("fichier absent de la sauvegarde"), keys.backupPath);
    const QString &source = *stored;
    if (!file)
        return source;
    const auto info = fileKeyInfo(*file);
    if (!info)
        return source;
    const auto classKey = keys.classKeys.constFind(info->first);
    if (classKey == keys.classKeys.constEnd())
        throw UnsupportedBackup(QStringLiteral("classe de protection ") +
                                QString::number(info->first) + QStringLiteral(" absente"));
    std::optional<QByteArray> fileKey = aesUnwrap(*classKey, info->second);
    if (!fileKey)
        throw CryptoError(QStringLiteral("clé de fichier illisible"));
    // Stands after the test above because an empty optional must not be dereferenced. As a local,
    // the guard also ends when decryptFile throws.
    const WipeOnExit wipeFileKey(*fileKey);
    decryptFile(source, target, *fileKey);
    return target;
}

}  // namespace lumaret
