/*
 * Checks AES-CBC decryption and PBKDF2 against published answers, and PBKDF2 also against OpenSSL
 * over many input lengths. AesCbc is created with a key and takes the IV with each call, so a
 * caller chains pieces by passing on the last cipher block. Failures must arrive as exceptions
 * with fixed messages.
 */
#include "services/backup/native_crypto.h"
#include "support/fixture_crypto.h"

#include "crypto_test_util.h"

#include <gtest/gtest.h>

using namespace lumaret;
using lumaret::test::hex;
using lumaret::test::messageOf;

namespace {

// NIST SP 800-38A, F.2.1 and F.2.5 (CBC-AES128 and CBC-AES256), first two blocks.
const QByteArray kIv = hex("000102030405060708090a0b0c0d0e0f");
const QByteArray kPlain = hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");

struct AesVector {
    const char *name;
    QByteArray key;
    QByteArray cipher;
};

const AesVector kAesVectors[] = {
    {"AES-128", hex("2b7e151628aed2a6abf7158809cf4f3c"),
     hex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2")},
    {"AES-256", hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4"),
     hex("f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d")},
};

// Returns a changed copy as long as a. b must be at least that long, since it is read at the same
// positions.
QByteArray xorBytes(QByteArray a, const QByteArray &b)
{
    for (qsizetype i = 0; i < a.size(); ++i)
        a[i] = char(a[i] ^ b[i]);
    return a;
}

}  // namespace

TEST(AesCbc, PublishedVectorsInOneCallAndChained)
{
    for (const AesVector &v : kAesVectors) {
        SCOPED_TRACE(v.name);
        // One object serves several calls with different IVs, so nothing may carry over from one
        // call to the next.
        AesCbc aes(v.key);
        EXPECT_EQ(aes.decrypt(v.cipher, kIv), kPlain);
        const QByteArray first = aes.decrypt(v.cipher.left(16), kIv);
        // In CBC each block is combined with the cipher block before it. The first 16 cipher bytes
        // are therefore the IV for the rest, and the two pieces join to the same plain text.
        const QByteArray second = aes.decrypt(v.cipher.mid(16), v.cipher.left(16));
        EXPECT_EQ(first + second, kPlain);
        // With a zero IV a single block is the plain block decryption.
        EXPECT_EQ(aes.decrypt(v.cipher.left(16), QByteArray(16, '\0')),
                  xorBytes(kPlain.left(16), kIv));
        aes.close();
    }
}

TEST(AesCbc, LengthsAndFailures)
{
    AesCbc aes(QByteArray(32, 'k'));
    const QByteArray iv(16, '\0');
    const QString badSize = QStringLiteral("taille de bloc AES invalide");
    // The limit itself is accepted. The next check adds a whole block, so the input is refused for
    // its size and not for an incomplete block.
    EXPECT_EQ(aes.decrypt(QByteArray(AesCbc::kMaxInput, 'c'), iv).size(), AesCbc::kMaxInput);
    EXPECT_EQ(messageOf<CryptoError>([&] { aes.decrypt(QByteArray(AesCbc::kMaxInput + 16, 'c'), iv); }),
              badSize);
    EXPECT_EQ(messageOf<CryptoError>([&] { aes.decrypt(QByteArray(15, 'c'), iv); }), badSize);
    // An IV of the wrong length raises a different exception type from a wrong input length.
    EXPECT_THROW(aes.decrypt(QByteArray(16, 'c'), QByteArray(17, '\0')), std::out_of_range);
    // A failed call leaves the object usable.
    const AesVector &v = kAesVectors[1];
    AesCbc good(v.key);
    EXPECT_THROW(good.decrypt(QByteArray(15, 'c'), kIv), CryptoError);
    EXPECT_EQ(good.decrypt(v.cipher, kIv), kPlain);

    // 20 bytes is no AES key length, but the constructor does not report it. Empty input returns
    // empty without an error, and the first real block brings the failure.
    AesCbc badKey(QByteArray(20, 'k'));
    EXPECT_TRUE(badKey.decrypt(QByteArray(), iv).isEmpty());
    EXPECT_EQ(messageOf<CryptoError>([&] { badKey.decrypt(QByteArray(16, 'c'), iv); }),
              QStringLiteral("AES : erreur -1"));
}

TEST(Pbkdf2, Rfc6070Sha1)
{
    struct Case {
        QByteArray password;
        QByteArray salt;
        quint32 rounds;
        QByteArray expected;
    };
    // The expected values are 20, 25 and 16 bytes long, while the default output is 32. PBKDF2
    // output of one length begins with the shorter output, so comparing the front is enough.
    // Explicit lengths keep the zero bytes inside the last password and salt.
    const Case cases[] = {
        {"password", "salt", 1, hex("0c0420aeb2698345cf5eac70bf2d83c965ad8ee6")},
        {"password", "salt", 2, hex("ea600e44311f192490414fa62d3027f05da0c066")},
        {"password", "salt", 4096, hex("4b26e5f19ecd8cad1b1bff6b7839d8b12183b633")},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
         hex("3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038")},
        {QByteArray("pass\0word", 9), QByteArray("sa\0lt", 5), 4096,
         hex("56fa6aa75548099dcc37d7f03425e0c3")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected.toHex().toStdString());
        const QByteArray out = pbkdf2(Prf::sha1, c.password, c.salt, c.rounds);
        ASSERT_EQ(out.size(), 32);
        EXPECT_EQ(out.left(c.expected.size()), c.expected);
    }
}

TEST(Pbkdf2, Sha256KnownAnswers)
{
    // RFC 7914 section 11, and the widely published "password"/"salt" answers.
    EXPECT_EQ(pbkdf2(Prf::sha256, "passwd", "salt", 1, 64),
              hex("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                  "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"));
    // 64 bytes take two SHA-256 blocks, so the block counter is tested along with the high number
    // of rounds.
    EXPECT_EQ(pbkdf2(Prf::sha256, "Password", "NaCl", 80000, 64),
              hex("4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
                  "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"));
    EXPECT_EQ(pbkdf2(Prf::sha256, "password", "salt", 2),
              hex("ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"));
    EXPECT_EQ(pbkdf2(Prf::sha256, "password", "salt", 4096),
              hex("c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"));
}

TEST(Pbkdf2, AgreesWithOpenSslAcrossBlockBoundaries)
{
    // Passwords around the HMAC block size (hashed above 64 bytes), salts around the SHA padding
    // boundary (55/56 bytes), and outputs of several blocks.
    for (int pw : {0, 1, 63, 64, 65, 200}) {
        for (int salt : {0, 55, 56, 64, 119}) {
            for (quint32 rounds : {1u, 3u, 50u}) {
                const QByteArray p = QByteArray(pw, char('a' + pw % 26));
                const QByteArray s = QByteArray(salt, char(salt));
                SCOPED_TRACE(testing::Message() << pw << "/" << salt << "/" << rounds);
                // 47 bytes are two SHA-1 blocks of 20 and 7 bytes of a third, so the last block is
                // cut. With SHA-256 below, 70 bytes are 32 + 32 + 6.
                EXPECT_EQ(pbkdf2(Prf::sha1, p, s, rounds, 47),
                          test::opensslPbkdf2(false, p, s, rounds, 47));
                EXPECT_EQ(pbkdf2(Prf::sha256, p, s, rounds, 70),
                          test::opensslPbkdf2(true, p, s, rounds, 70));
            }
        }
    }
}

TEST(Pbkdf2, ZeroRoundsFail)
{
    // Zero rounds must raise an error instead of returning bytes that look like a key.
    EXPECT_EQ(messageOf<CryptoError>([] { pbkdf2(Prf::sha1, "p", "s", 0); }),
              QStringLiteral("PBKDF2 : erreur -1"));
}
