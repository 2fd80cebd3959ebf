/*
 * Turns the key material in a backup's Manifest.plist into the class keys that open its files. The
 * plist reader yields the raw keybag, the parser splits it into attributes and class entries, the
 * password is stretched with the salts and round counts found there, and the result unwraps the
 * class keys. The functions share no changing state: each takes what the one before returned, so
 * they must run in that order. A wrong password shows up only at the unwrap, whose integrity check
 * then fails.
 */
#include "keybag.h"

#include "services/backup/bplist.h"
#include "services/backup/native_crypto.h"
#include "services/backup/plist_text_scan.h"
#include "services/base/backup_files.h"
#include "services/base/fs_error.h"

#include <QFileInfo>
#include <QtEndian>

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace lumaret {

namespace {

constexpr quint32 kMaxRounds = 100000000;
constexpr quint32 kWrapPasscode = 2;
// CBC XORs the decrypted block with the IV, so zeros leave the bare block cipher that aesUnwrap
// needs.
const QByteArray kZeroIv(16, '\0');

std::optional<QByteArray> xmlData(PlistTextScanner &text, const QString &key)
{
    const std::optional<QString> value = text.value(key, {QStringLiteral("data")});
    if (!value)
        return std::nullopt;
    QByteArray b64 = value->toLatin1();
    // The strict decoding below rejects any character outside the alphabet, so the line breaks and
    // indentation of an XML plist have to go first.
    b64.removeIf([](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
    auto decoded = QByteArray::fromBase64Encoding(b64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw PlistFormatError(QStringLiteral("base64 invalide"));
    return decoded.decoded;
}

}  // namespace

quint32 Keybag::number(const QByteArray &value)
{
    if (value.size() != 4)
        return 0;
    return qFromBigEndian<quint32>(value.constData());
}

ManifestPlistKeys readManifestPlistKeys(const QString &dir)
{
    const QString path = dir + QStringLiteral("/Manifest.plist");
    // exists() follows links and is false for a dangling one; the second test lets such a link
    // reach openBackupFile instead of being reported as absent.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        throw UnsupportedBackup(QStringLiteral("Manifest.plist absent"));
    QByteArray bytes;
    try {
        bytes = openBackupFile(dir, QStringLiteral("Manifest.plist")).readAll(kMaxPlistBytes);
    } catch (const FileSystemError &e) {
        // Matched by its text: rewording that message where it is thrown would let the error
        // through unchanged.
        if (e.message() == QLatin1String("fichier trop volumineux"))
            throw UnsupportedBackup(QStringLiteral("Manifest.plist trop volumineux"));
        throw;
    }
    ManifestPlistKeys keys;
    // Only the two values unlocking needs are read: a file of millions of tiny objects costs
    // no more than their walk.
    try {
        keys.keybag = bplistRootData(bytes, QStringLiteral("BackupKeyBag"));
        keys.manifestKey = bplistRootData(bytes, QStringLiteral("ManifestKey"));
    } catch (const PlistFormatError &) {
        // Latin-1 maps each byte to one character, so this cannot fail on odd bytes. Both fields
        // are assigned anew, even if the binary read had already filled the first.
        PlistTextScanner text(QString::fromLatin1(bytes));
        keys.keybag = xmlData(text, QStringLiteral("BackupKeyBag"));
        keys.manifestKey = xmlData(text, QStringLiteral("ManifestKey"));
    }
    return keys;
}

Keybag parseKeybag(QByteArrayView bytes)
{
    static const QStringList kClassTags = {"CLAS", "WRAP", "WPKY", "KTYP", "PBKY"};
    Keybag bag;
    bool sawUuid = false;
    qsizetype pos = 0;
    // Each record is a 4-byte tag, a 4-byte big-endian length, then the value. With 20 bytes left,
    // a length of 12 just fits and 13 ends the loop.
    while (bytes.size() - pos >= 8) {
        QString tag(4, QChar());
        for (int i = 0; i < 4; ++i) {
            const auto c = quint8(bytes[pos + i]);
            tag[i] = c < 0x80 ? QChar(c) : QChar(QChar::ReplacementCharacter);
        }
        const quint64 length = qFromBigEndian<quint32>(bytes.data() + pos + 4);
        if (length > quint64(bytes.size() - pos - 8))
            break;
        const QByteArray value = bytes.sliced(pos + 8, qsizetype(length)).toByteArray();
        pos += 8 + qsizetype(length);
        // The first UUID belongs to the keybag itself; each later one starts a class entry. Until
        // then, tags such as WRAP land in the attributes.
        if (tag == QLatin1String("UUID")) {
            if (sawUuid)
                bag.classes.append(QHash<QString, QByteArray>());
            sawUuid = true;
        } else if (!bag.classes.isEmpty() && kClassTags.contains(tag)) {
            bag.classes.last().insert(tag, value);
        } else if (!bag.attributes.contains(tag)) {
            bag.attributes.insert(tag, value);
        }
    }
    // An ITER that is missing or not 4 bytes long also reads as 0.
    if (!bag.attributes.contains(QStringLiteral("SALT")) || bag.attribute("ITER") == 0)
        throw UnsupportedBackup(QStringLiteral("trousseau incomplet"));
    if (bag.attribute("ITER") > kMaxRounds || bag.attribute("DPIC") > kMaxRounds)
        throw UnsupportedBackup(QStringLiteral("trousseau invalide"));
    return bag;
}

QByteArray derivePasswordKey(const Keybag &keybag, const QByteArray &passwordUtf8)
{
    QByteArray key = passwordUtf8;
    const quint32 dpic = keybag.attribute(QStringLiteral("DPIC"));
    if (keybag.attributes.contains(QStringLiteral("DPSL")) && dpic > 0)
        key = pbkdf2(Prf::sha256, key, keybag.attributes.value(QStringLiteral("DPSL")), dpic);
    QByteArray out = pbkdf2(Prf::sha1, key, keybag.attributes.value(QStringLiteral("SALT")),
                            keybag.attribute(QStringLiteral("ITER")));
    wipe(key);
    return out;
}

QMap<qint64, QByteArray> unwrapClassKeys(const Keybag &keybag, const QByteArray &passwordKey)
{
    QMap<qint64, QByteArray> keys;
    for (const auto &entry : keybag.classes) {
        const auto wpky = entry.constFind(QStringLiteral("WPKY"));
        // WRAP is a bit set: 3 passes, 1 is skipped, and so is a missing value, which reads as 0.
        if (wpky == entry.constEnd() ||
            (Keybag::number(entry.value(QStringLiteral("WRAP"))) & kWrapPasscode) == 0)
            continue;
        auto key = aesUnwrap(passwordKey, *wpky);
        if (!key)
            throw WrongBackupPassword();
        keys.insert(Keybag::number(entry.value(QStringLiteral("CLAS"))), *key);
    }
    if (keys.isEmpty())
        throw UnsupportedBackup(QStringLiteral("aucune clé dans le trousseau"));
    return keys;
}

std::optional<QByteArray> aesUnwrap(const QByteArray &kek, QByteArrayView wrapped)
{
    // The shortest input is the 8-byte check value plus two 8-byte key blocks; 40 bytes give n =
    // 4, a 32-byte key.
    if (wrapped.size() % 8 != 0 || wrapped.size() < 24)
        return std::nullopt;
    const qsizetype n = wrapped.size() / 8 - 1;
    std::array<char, 16> block{};
    std::array<char, 16> plain{};
    std::memcpy(block.data(), wrapped.data(), 8);  // A
    QByteArray r = wrapped.sliced(8).toByteArray();
    AesCbc aes(kek);
    for (int j = 5; j >= 0; --j) {
        for (qsizetype i = n; i >= 1; --i) {
            // The step counter of wrapping, run backwards: for n = 4 it goes from 24 down to 1. It
            // is XORed into the check value big-endian, before the decryption.
            const quint64 t = quint64(n) * quint64(j) + quint64(i);
            for (int b = 0; b < 8; ++b)
                block[size_t(b)] ^= char(t >> (8 * (7 - b)));
            std::memcpy(block.data() + 8, r.constData() + (i - 1) * 8, 8);
            aes.decryptInto(QByteArrayView(block.data(), 16), kZeroIv, plain.data());
            std::memcpy(block.data(), plain.data(), 8);
            std::memcpy(r.data() + (i - 1) * 8, plain.data() + 8, 8);
        }
    }
    aes.close();
    // After the last step the first half of block holds the check value, which tells whether kek
    // was right.
    const bool ok = std::all_of(block.begin(), block.begin() + 8,
                                [](char c) { return quint8(c) == 0xA6; });
    OPENSSL_cleanse(plain.data(), plain.size());
    if (!ok) {
        wipe(r);
        return std::nullopt;
    }
    return r;
}

}  // namespace lumaret
