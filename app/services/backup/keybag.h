#pragma once

#include "services/base/message_error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <stdexcept>

namespace lumaret {

// A backup that this application cannot open: missing or unexpected key material. The message is
// a fixed French text, also what() and the text shown to the user.
class UnsupportedBackup final : public MessageError {
public:
    using MessageError::MessageError;
};

// The password does not open the backup's keybag. Screens tell it apart by its type.
class WrongBackupPassword final : public std::runtime_error {
public:
    WrongBackupPassword() : std::runtime_error("WrongBackupPassword") {}
};

// The records of a backup keybag: attributes (first record of a tag wins) and one entry per class
// key, in keybag order, each with its "CLAS", "WRAP", "WPKY", "KTYP" and "PBKY" values.
struct Keybag {
    QHash<QString, QByteArray> attributes;
    QList<QHash<QString, QByteArray>> classes;

    // A numeric value: unsigned 32-bit big-endian when exactly 4 bytes long, otherwise 0.
    static quint32 number(const QByteArray &value);
    quint32 attribute(const QString &tag) const { return number(attributes.value(tag)); }
};

// The key material of Manifest.plist; nullopt where the file has no such data.
struct ManifestPlistKeys {
    std::optional<QByteArray> keybag;
    std::optional<QByteArray> manifestKey;
};

// Everything below is a pure function of its arguments, meant for worker threads; key derivation
// may take seconds.

// Reads BackupKeyBag and ManifestKey from dir/Manifest.plist, binary or XML. Throws
// UnsupportedBackup "Manifest.plist absent", FileSystemError when it cannot be read,
// PlistFormatError for XML data that is not base64.
ManifestPlistKeys readManifestPlistKeys(const QString &dir);

// Parses the records; a record running past the end ends the keybag. Throws UnsupportedBackup
// "trousseau incomplet" (no SALT, or ITER 0) or "trousseau invalide" (ITER or DPIC above
// 100,000,000).
Keybag parseKeybag(QByteArrayView bytes);

// The 32-byte password key: PBKDF2-SHA256 over DPSL and DPIC when both are there, then
// PBKDF2-SHA1 over SALT and ITER.
QByteArray derivePasswordKey(const Keybag &keybag, const QByteArray &passwordUtf8);

// Unwraps every class key wrapped with the password key. Throws WrongBackupPassword at the first
// failed unwrap and UnsupportedBackup "aucune clé dans le trousseau" when none was unwrapped.
QMap<qint64, QByteArray> unwrapClassKeys(const Keybag &keybag, const QByteArray &passwordKey);

// RFC 3394 key unwrap with the default initial value; nullopt for a wrong key or bad length.
std::optional<QByteArray> aesUnwrap(const QByteArray &kek, QByteArrayView wrapped);

}  // namespace lumaret
