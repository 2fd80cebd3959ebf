/*
 * Makes the key material and encrypted data of a fixture backup with OpenSSL. The keys form a
 * chain: the password is stretched into a password key, which wraps the class keys, and these in
 * turn wrap the manifest key and the file keys. FixtureKeys::generate() builds that chain and
 * keeps the clear keys beside the wrapped ones, so tests can compare what a reader recovers. The
 * helpers throw when OpenSSL reports an error, and mbFileArchive() packs a file's metadata, with
 * its wrapped key if there is one, for the catalogue.
 */
#include "fixture_crypto.h"

#include <QRandomGenerator>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace lumaret::test {

namespace {

const unsigned char *u(const QByteArray &b)
{
    return reinterpret_cast<const unsigned char *>(b.constData());
}

// Frees the context on every way out, including the exception that fail() throws in the middle of
// an encryption.
struct CipherCtx {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

[[noreturn]] void fail(const char *what) { throw std::runtime_error(what); }

}  // namespace

EncryptionOptions EncryptionOptions::phoneDefaults(const QString &password)
{
    EncryptionOptions o;
    o.password = password;
    o.iterations = 10000;
    // Ten million rounds make key generation noticeably slow, so these options suit the few tests
    // that need realistic costs.
    o.passcodeRounds = 10000000;
    return o;
}

// Most significant byte first, as the keybag stores numbers: 10000 becomes 00 00 27 10.
QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (8 * (3 - i)));
    return b;
}

// Least significant byte first, as used for the class number before a wrapped key: 3 becomes 03 00
// 00 00.
QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (8 * i));
    return b;
}

// A record is a tag, a big-endian length and the value. The tag must have four characters, since
// four bytes are read from it. A CLAS record with a four-byte number takes 12 bytes.
QByteArray keybagRecord(const char *tag, const QByteArray &value)
{
    return QByteArray(tag, 4) + be32(quint32(value.size())) + value;
}

QByteArray randomBytes(int n)
{
    QByteArray b(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(b.data()), n) != 1)
        fail("RAND_bytes");
    return b;
}

QByteArray opensslPbkdf2(bool sha256, const QByteArray &password, const QByteArray &salt,
                         quint32 rounds, int length)
{
    QByteArray out(length, '\0');
    if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()), u(salt), int(salt.size()),
                          int(rounds), sha256 ? EVP_sha256() : EVP_sha1(), length,
                          reinterpret_cast<unsigned char *>(out.data())) != 1)
        fail("PKCS5_PBKDF2_HMAC");
    return out;
}

// Wraps a key with AES key wrap, which adds 8 bytes: a 32-byte key comes out as 40. The key to
// wrap must be a multiple of 8 bytes and at least 16 long. A kek that is neither 16 nor 24 bytes
// is taken to have 32.
QByteArray opensslWrap(const QByteArray &kek, const QByteArray &key)
{
    const EVP_CIPHER *cipher = kek.size() == 16   ? EVP_aes_128_wrap()
                               : kek.size() == 24 ? EVP_aes_192_wrap()
                                                  : EVP_aes_256_wrap();
    CipherCtx c;
    // OpenSSL refuses wrap ciphers in this interface unless the flag is set before the cipher is
    // initialised.
    EVP_CIPHER_CTX_set_flags(c.ctx, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
    QByteArray out(key.size() + 16, '\0');
    int n = 0;
    int m = 0;
    if (EVP_EncryptInit_ex(c.ctx, cipher, nullptr, u(kek), nullptr) != 1 ||
        EVP_EncryptUpdate(c.ctx, reinterpret_cast<unsigned char *>(out.data()), &n, u(key),
                          int(key.size())) != 1 ||
        EVP_EncryptFinal_ex(c.ctx, reinterpret_cast<unsigned char *>(out.data()) + n, &m) != 1)
        fail("AES key wrap");
    out.resize(n + m);
    return out;
}

// The key must be 32 bytes, as OpenSSL reads that many without knowing the array's size. With
// padding, 16 bytes of input give 32 of output; without it, the input must be a multiple of 16 or
// the final step fails.
QByteArray opensslEncrypt(const QByteArray &key, const QByteArray &plain, bool pad)
{
    CipherCtx c;
    const unsigned char iv[16] = {};
    QByteArray out(plain.size() + 16, '\0');
    int n = 0;
    int m = 0;
    if (EVP_EncryptInit_ex(c.ctx, EVP_aes_256_cbc(), nullptr, u(key), iv) != 1 ||
        EVP_CIPHER_CTX_set_padding(c.ctx, pad ? 1 : 0) != 1 ||
        EVP_EncryptUpdate(c.ctx, reinterpret_cast<unsigned char *>(out.data()), &n, u(plain),
                          int(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(c.ctx, reinterpret_cast<unsigned char *>(out.data()) + n, &m) != 1)
        fail("AES-CBC encrypt");
    out.resize(n + m);
    return out;
}

FixtureKeys FixtureKeys::generate(const EncryptionOptions &o)
{
    FixtureKeys k;
    const QByteArray salt = randomBytes(20);
    const QByteArray dpsl = randomBytes(20);
    QByteArray pw = o.password.toUtf8();
    // The optional first stage uses SHA-256 and its own salt; its result takes the place of the
    // password in the SHA-1 stage below. A reader must repeat both in this order.
    if (o.passcodeRounds > 0)
        pw = opensslPbkdf2(true, pw, dpsl, o.passcodeRounds);
    k.passwordKey = opensslPbkdf2(false, pw, salt, o.iterations);

    QByteArray bag = keybagRecord("VERS", be32(4)) + keybagRecord("TYPE", be32(1)) +
                     keybagRecord("UUID", randomBytes(16)) +
                     keybagRecord("HMCK", randomBytes(40)) + keybagRecord("WRAP", be32(0)) +
                     keybagRecord("SALT", salt) + keybagRecord("ITER", be32(o.iterations));
    // Written only when the first stage ran, so the bag describes the derivation that was really
    // used.
    if (o.passcodeRounds > 0)
        bag += keybagRecord("DPWT", be32(1)) + keybagRecord("DPIC", be32(o.passcodeRounds)) +
               keybagRecord("DPSL", dpsl);
    // Each class is a group of records that starts with its own UUID. Class 3 is marked with a
    // different KTYP, but its key is wrapped like the others.
    for (quint32 cls = 1; cls <= 11; ++cls) {
        const QByteArray key = randomBytes(32);
        k.classKeys.insert(cls, key);
        bag += keybagRecord("UUID", randomBytes(16)) + keybagRecord("CLAS", be32(cls)) +
               keybagRecord("WRAP", be32(2)) + keybagRecord("KTYP", be32(cls == 3 ? 1 : 0)) +
               keybagRecord("WPKY", opensslWrap(k.passwordKey, key));
    }
    k.keybag = bag;
    k.manifestKey = randomBytes(32);
    // The record is 44 bytes: 4 for the class and 40 for the wrapped key. The class must be
    // between 1 and 11 to have a key here.
    k.manifestKeyRecord = le32(o.manifestKeyClass) +
                          opensslWrap(k.classKeys.value(o.manifestKeyClass), k.manifestKey);
    return k;
}

QByteArray mbFileArchive(const QString &relativePath, qint64 size, qint64 protectionClass,
                         const std::optional<QByteArray> &encryptionKey)
{
    PlistNode file = PlistNode::dict({});
    file.set("LastModified", PlistNode::int_(1700000000))
        .set("Flags", PlistNode::int_(0))
        .set("GroupID", PlistNode::int_(501))
        .set("LastStatusChange", PlistNode::int_(1700000000))
        .set("Birth", PlistNode::int_(1700000000))
        .set("Size", PlistNode::int_(size))
        .set("InodeNumber", PlistNode::int_(123456))
        .set("Mode", PlistNode::int_(33188))
        .set("UserID", PlistNode::int_(501))
        .set("ProtectionClass", PlistNode::int_(protectionClass))
        .set("RelativePath", PlistNode::uid(2));
    // References are positions in this list: 0 is the null marker, 1 the file and 2 its path,
    // which RelativePath points to. Inserting an entry earlier would break the fixed numbers.
    QList<PlistNode> objects = {PlistNode::str("$null"), file, PlistNode::str(relativePath)};
    // Expects the class itself first, followed by its ancestors.
    const auto classInfo = [](const QStringList &classes) {
        QList<PlistNode> names;
        for (const QString &c : classes)
            names << PlistNode::str(c);
        return PlistNode::dict({{"$classname", PlistNode::str(classes.first())},
                                {"$classes", PlistNode::array(names)}});
    };
    if (encryptionKey) {
        // The key data lands at position 3 and its class description at 4, so these two appends
        // must stay in this order.
        objects[1].set("EncryptionKey", PlistNode::uid(3));
        objects << PlistNode::dict({{"NS.data", PlistNode::data_(*encryptionKey)},
                                    {"$class", PlistNode::uid(4)}});
        objects << classInfo({"NSMutableData", "NSData", "NSObject"});
    }
    // The size before the append is the position the class description is about to take: 3 without
    // a key, 5 with one.
    objects[1].set("$class", PlistNode::uid(quint64(objects.size())));
    objects << classInfo({"MBFile", "NSObject"});
    const PlistNode root = PlistNode::dict({{"$version", PlistNode::int_(100000)},
                                            {"$archiver", PlistNode::str("NSKeyedArchiver")},
                                            {"$top", PlistNode::dict({{"root", PlistNode::uid(1)}})},
                                            {"$objects", PlistNode::array(objects)}});
    return writeBinaryPlist(root);
}

}  // namespace lumaret::test
