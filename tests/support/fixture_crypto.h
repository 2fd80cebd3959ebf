#pragma once

#include "support/plist_writer.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

namespace lumaret::test {

// Key material and encryption for synthetic encrypted backups, computed with OpenSSL's own
// primitives (PKCS5_PBKDF2_HMAC, the AES key-wrap cipher, AES-CBC with PKCS#7 padding), never with
// the code under test.

struct EncryptionOptions {
    QString password;
    quint32 iterations = 2;        // ITER: PBKDF2-SHA1 rounds
    quint32 passcodeRounds = 3;    // DPIC: PBKDF2-SHA256 rounds; 0 leaves DPIC and DPSL out
    quint32 manifestKeyClass = 3;  // the class whose key wraps the Manifest.db key
    quint32 fileClass = 3;         // ProtectionClass of files added from now on

    // The rounds that phones use: 10,000,000 SHA-256 and 10,000 SHA-1.
    static EncryptionOptions phoneDefaults(const QString &password);
};

// A keybag and the keys it holds: classes 1 to 11, each wrapped with the password key.
struct FixtureKeys {
    QByteArray keybag;
    QByteArray manifestKeyRecord;  // ManifestKey: little-endian class, then the wrapped key
    QByteArray manifestKey;        // the key of Manifest.db itself
    QByteArray passwordKey;
    QMap<quint32, QByteArray> classKeys;

    static FixtureKeys generate(const EncryptionOptions &options);
};

QByteArray be32(quint32 v);
QByteArray le32(quint32 v);
// One keybag record: tag, big-endian length, value.
QByteArray keybagRecord(const char *tag, const QByteArray &value);
QByteArray randomBytes(int n);

QByteArray opensslPbkdf2(bool sha256, const QByteArray &password, const QByteArray &salt,
                         quint32 rounds, int length = 32);
// RFC 3394 wrap with OpenSSL's AES key-wrap cipher.
QByteArray opensslWrap(const QByteArray &kek, const QByteArray &key);
// AES-256-CBC with a zero IV and PKCS#7 padding, as phones store files; without padding, plain
// must be a whole number of blocks.
QByteArray opensslEncrypt(const QByteArray &key, const QByteArray &plain, bool pad = true);

// The keyed archive of an MBFile as the catalogue's "file" column holds it. With encryptionKey
// (4-byte little-endian class + wrapped file key) it refers to an NSMutableData holding it.
QByteArray mbFileArchive(const QString &relativePath, qint64 size, qint64 protectionClass,
                         const std::optional<QByteArray> &encryptionKey);

}  // namespace lumaret::test
