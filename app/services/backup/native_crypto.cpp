/*
 * Decrypts AES-CBC data through OpenSSL's EVP interface and derives keys with PBKDF2. The key is
 * expanded once at construction into a context that every decryption reuses with a fresh IV. A
 * null context is the one sign of an unusable cipher, whether setup failed or the object was
 * closed, and decryption turns it into a CryptoError.
 */
#include "native_crypto.h"

#include "services/backup/pbkdf2_fast.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <stdexcept>

namespace lumaret {

namespace {

const EVP_CIPHER *cipherFor(qsizetype keyLength)
{
    switch (keyLength) {
    case 16: return EVP_aes_128_cbc();
    case 24: return EVP_aes_192_cbc();
    case 32: return EVP_aes_256_cbc();
    default: return nullptr;
    }
}

[[noreturn]] void aesFailure(int status)
{
    throw CryptoError(QStringLiteral("AES : erreur ") + QString::number(status));
}

}  // namespace

AesCbc::AesCbc(const QByteArray &key) : _key(key)
{
    // Takes a private copy of the bytes, since wipe() skips a buffer that is still shared with the
    // caller.
    _key.detach();
    const EVP_CIPHER *cipher = cipherFor(key.size());
    if (!cipher)
        return;  // refused at the first decryption, like any other cipher failure
    _ctx = EVP_CIPHER_CTX_new();
    if (!_ctx)
        throw std::bad_alloc();
    // Expands the key without an IV, which each decryption supplies. With padding on, the update
    // call would hold back the last block: 32 bytes in would give only 16 out.
    if (EVP_DecryptInit_ex(_ctx, cipher, nullptr,
                           reinterpret_cast<const unsigned char *>(_key.constData()),
                           nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(_ctx, 0) != 1) {
        EVP_CIPHER_CTX_free(_ctx);
        _ctx = nullptr;
    }
}

AesCbc::~AesCbc() { close(); }

void AesCbc::close()
{
    // Must precede clear(), which would release the buffer with the key still in it.
    wipe(_key);
    _key.clear();
    // Freeing the context also cleanses its expanded key.
    EVP_CIPHER_CTX_free(_ctx);
    // Lets the destructor run after an explicit close(), as freeing a null context does nothing.
    _ctx = nullptr;
}

QByteArray AesCbc::decrypt(QByteArrayView cipherText, QByteArrayView iv)
{
    if (cipherText.isEmpty())
        return {};
    QByteArray out(cipherText.size(), Qt::Uninitialized);
    decryptInto(cipherText, iv, out.data());
    return out;
}

void AesCbc::decryptInto(QByteArrayView cipherText, QByteArrayView iv, char *out)
{
    const qsizetype n = cipherText.size();
    if (n == 0)
        return;
    // The upper bound also keeps the int(n) conversion below lossless.
    if (n % 16 != 0 || n > kMaxInput)
        throw CryptoError(QStringLiteral("taille de bloc AES invalide"));
    // OpenSSL takes the IV as a bare pointer, so a shorter one would be read past its end.
    if (iv.size() != 16)
        throw std::out_of_range("AES IV must be 16 bytes");
    if (!_ctx)
        aesFailure(-1);
    const auto *ivBytes = reinterpret_cast<const unsigned char *>(iv.data());
    // Null cipher and key keep the expanded key; only the chaining restarts.
    if (EVP_DecryptInit_ex(_ctx, nullptr, nullptr, nullptr, ivBytes) != 1)
        aesFailure(-1);
    int moved = 0;
    if (EVP_DecryptUpdate(_ctx, reinterpret_cast<unsigned char *>(out), &moved,
                          reinterpret_cast<const unsigned char *>(cipherText.data()),
                          int(n)) != 1)
        aesFailure(-1);
    if (moved != n)
        aesFailure(0);
}

QByteArray pbkdf2(Prf prf, QByteArrayView password, QByteArrayView salt, quint32 rounds)
{
    return pbkdf2(prf, password, salt, rounds, 32);
}

QByteArray pbkdf2(Prf prf, QByteArrayView password, QByteArrayView salt, quint32 rounds,
                  qsizetype keyLength)
{
    // Zero rounds would otherwise yield the same key as one, because the first round runs outside
    // the derivation loop.
    if (rounds == 0 || keyLength < 1 || keyLength > 1024)
        throw CryptoError(QStringLiteral("PBKDF2 : erreur -1"));
    QByteArray out(keyLength, Qt::Uninitialized);
    auto *dst = reinterpret_cast<unsigned char *>(out.data());
    const auto *pw = reinterpret_cast<const unsigned char *>(password.data());
    const auto *sl = reinterpret_cast<const unsigned char *>(salt.data());
    // 32 bytes take two SHA-1 blocks (20 + 12) but one SHA-256 block, so SHA-1 runs all its rounds
    // twice.
    if (prf == Prf::sha1)
        detail::pbkdf2HmacSha1(pw, size_t(password.size()), sl, size_t(salt.size()), rounds, dst,
                               size_t(keyLength));
    else
        detail::pbkdf2HmacSha256(pw, size_t(password.size()), sl, size_t(salt.size()), rounds,
                                 dst, size_t(keyLength));
    return out;
}

void wipe(QByteArray &secret)
{
    // Only a buffer that this holder alone owns is overwritten; a shared one would be copied by
    // data() and the original left as it was.
    if (!secret.isEmpty() && secret.isDetached())
        OPENSSL_cleanse(secret.data(), size_t(secret.size()));
}

}  // namespace lumaret
