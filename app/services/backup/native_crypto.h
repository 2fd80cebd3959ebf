#pragma once

#include "services/base/message_error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <stdexcept>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace lumaret {

// A failure of the ciphers or of a file's decryption. The message is a fixed French text and is
// also what(), for logs and tests; file is the backup's file being decrypted when it is known,
// as its domain and path ("HomeDomain/Library/SMS/sms.db").
class CryptoError final : public MessageError {
public:
    explicit CryptoError(const QString &message, const QString &file = {})
        : MessageError(message), _file(file)
    {
    }
    const QString &file() const { return _file; }

private:
    QString _file;
};

// AES decryption in CBC mode without padding, for one key (16, 24 or 32 bytes). Keeps no
// chaining state between calls: every call is given its own IV. Belongs to the one thread that
// created it. close() (or the destructor) wipes the key; the object is not used afterwards.
class AesCbc final {
public:
    static constexpr qsizetype kMaxInput = 4 * 1024 * 1024;

    explicit AesCbc(const QByteArray &key);
    ~AesCbc();
    AesCbc(const AesCbc &) = delete;
    AesCbc &operator=(const AesCbc &) = delete;

    // The CBC decryption of cipherText with iv (exactly 16 bytes, else std::out_of_range),
    // padding left in place. Empty input gives an empty result without calling the cipher.
    // Throws CryptoError "taille de bloc AES invalide" for a length that is not a multiple of 16
    // or above kMaxInput, and "AES : erreur <status>" when the cipher fails (an unsupported key
    // length gives status -1). A failed call leaves the object usable.
    QByteArray decrypt(QByteArrayView cipherText, QByteArrayView iv);
    // The same into out, which has room for cipherText.size() bytes.
    void decryptInto(QByteArrayView cipherText, QByteArrayView iv, char *out);

    void close();

private:
    QByteArray _key;
    EVP_CIPHER_CTX *_ctx = nullptr;
};

enum class Prf { sha1, sha256 };

// PBKDF2 of password with salt and rounds, the pseudo-random function being HMAC-SHA1 or
// HMAC-SHA256; returns 32 bytes. Pure function, any thread; takes time proportional to rounds.
// Throws CryptoError "PBKDF2 : erreur -1" for 0 rounds.
QByteArray pbkdf2(Prf prf, QByteArrayView password, QByteArrayView salt, quint32 rounds);

// The same with a derived-key length of the caller's choice (1 to 1024 bytes).
QByteArray pbkdf2(Prf prf, QByteArrayView password, QByteArrayView salt, quint32 rounds,
                  qsizetype keyLength);

// Overwrites the bytes of a secret that is no longer needed.
void wipe(QByteArray &secret);

// Wipes a secret when the scope ends, also by an exception.
class WipeOnExit final {
public:
    explicit WipeOnExit(QByteArray &secret) : _secret(secret) {}
    ~WipeOnExit() { wipe(_secret); }
    WipeOnExit(const WipeOnExit &) = delete;
    WipeOnExit &operator=(const WipeOnExit &) = delete;

private:
    QByteArray &_secret;
};

}  // namespace lumaret
