/*
 * Checks how an encrypted backup is unlocked, from single records up to a whole folder. Test data
 * is built in memory: keybag() joins tagged records, and KeybagBackup or the test itself writes
 * them into a Manifest.plist that unlockBackup() reads back. The password gives a key, that key
 * unwraps the class keys, and one class key unwraps the manifest key. Wrapping and expected
 * derivations come from OpenSSL helpers, so the tested code does not supply its own answers.
 * Refusals are compared by their exact message, which makes those texts part of what is tested.
 */
#include "services/backup/backup_crypto.h"
#include "services/backup/keybag.h"
#include "support/fixture_crypto.h"
#include "support/peak_memory.h"
#include "support/plist_writer.h"
#include "support/temp_home.h"

#include "crypto_test_util.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace lumaret;
using namespace lumaret::test;

namespace {

// One published key wrap example: wrapping key under kek must give wrapped, which is eight bytes
// longer than key because of the integrity block.
struct Rfc3394 {
    const char *name;
    QByteArray kek;
    QByteArray key;
    QByteArray wrapped;
};

// RFC 3394 section 4.
const Rfc3394 kWrapVectors[] = {
    {"4.1", hex("000102030405060708090A0B0C0D0E0F"), hex("00112233445566778899AABBCCDDEEFF"),
     hex("1FA68B0A8112B447AEF34BD8FB5A7B829D3E862371D2CFE5")},
    {"4.2", hex("000102030405060708090A0B0C0D0E0F1011121314151617"),
     hex("00112233445566778899AABBCCDDEEFF"), hex("96778B25AE6CA435F92B5B97C050AED2468AB8A17AD84E5D")},
    {"4.3", hex("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F"),
     hex("00112233445566778899AABBCCDDEEFF"), hex("64E8C3F9CE0F5BA263E9777905818A2A93C8191E7D6E8AE7")},
    {"4.4", hex("000102030405060708090A0B0C0D0E0F1011121314151617"),
     hex("00112233445566778899AABBCCDDEEFF0001020304050607"),
     hex("031D33264E15D33268F24EC260743EDCE1C6C7DDEE725A936BA814915C6762D2")},
    {"4.5", hex("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F"),
     hex("00112233445566778899AABBCCDDEEFF0001020304050607"),
     hex("A8F9BC1612C68B3FF6E6F4FBE30E71E4769C8B80A32CB8958CD5D17D6B254DA1")},
    {"4.6", hex("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F"),
     hex("00112233445566778899AABBCCDDEEFF000102030405060708090A0B0C0D0E0F"),
     hex("28C9F404C4B810F4CBCCB35CFB87F8263F5786E2D80ED326CBC7F0E71A99F43BFB988B9B7A02DD21")},
};

const QByteArray kSalt = QByteArray(20, 's');
const QByteArray kPassword = "hunter2";

// The key that unlocks the class keys built by keybag(). The 3 rounds must equal that function's
// default ITER, and false selects SHA-1; change one side alone and the default bags no longer
// open.
QByteArray passwordKey() { return opensslPbkdf2(false, kPassword, kSalt, 3); }

// One class entry to be written into a bag. wpky is stored as given, so the caller wraps the class
// key first, or passes filler for a key that must not open.
struct Entry {
    quint32 cls;
    quint32 wrap;
    QByteArray wpky;
};

// Builds the header records, then one group of records per entry. The count is taken as raw bytes
// rather than a number so that a test can give ITER a wrong length.
QByteArray keybag(const QList<Entry> &entries, const QByteArray &iter = be32(3))
{
    QByteArray bag = keybagRecord("VERS", be32(4)) + keybagRecord("UUID", QByteArray(16, 'u')) +
                     keybagRecord("SALT", kSalt) + keybagRecord("ITER", iter);
    // Each entry opens with a UUID of its own. The UUID in the header belongs to the bag itself,
    // so a bag without entries has one UUID and no class key.
    for (const Entry &e : entries)
        bag += keybagRecord("UUID", QByteArray(16, 'c')) + keybagRecord("CLAS", be32(e.cls)) +
               keybagRecord("WRAP", be32(e.wrap)) + keybagRecord("WPKY", e.wpky);
    return bag;
}

// A backup folder whose Manifest.plist holds the given key material.
class KeybagBackup {
public:
    KeybagBackup(const QByteArray &bag, const QByteArray &manifestKey)
    {
        PlistNode root = PlistNode::dict({{"BackupKeyBag", PlistNode::data_(bag)},
                                          {"ManifestKey", PlistNode::data_(manifestKey)},
                                          {"IsEncrypted", PlistNode::boolean_(true)}});
        // The file object ends with the constructor, which flushes and closes it. unlock()
        // therefore finds the complete plist on disk.
        QFile f(_tmp.path("Manifest.plist"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(writeBinaryPlist(root));
    }
    // Runs the whole unlock on the folder. The cache path lies inside the same temporary folder,
    // so it goes away with this object.
    BackupKeys unlock(const QString &password = QString::fromLatin1(kPassword)) const
    {
        return unlockBackup(_tmp.path(), password, _tmp.path("cache"));
    }
    QString dir() const { return _tmp.path(); }

private:
    TempDir _tmp;
};

}  // namespace

TEST(AesUnwrap, Rfc3394Vectors)
{
    for (const Rfc3394 &v : kWrapVectors) {
        SCOPED_TRACE(v.name);
        // The result is an optional, so this comparison also fails when unwrapping returns
        // nothing.
        EXPECT_EQ(aesUnwrap(v.kek, v.wrapped), v.key);
        // Checks the helper in the other direction, since later tests build their wrapped keys
        // with it.
        EXPECT_EQ(opensslWrap(v.kek, v.key), v.wrapped);
        QByteArray flipped = v.wrapped;
        // Changes one bit in the last eight-byte block. The integrity value depends on every
        // block, so the result must be no key at all rather than a wrong one.
        flipped[flipped.size() - 3] = char(flipped[flipped.size() - 3] ^ 0x10);
        EXPECT_FALSE(aesUnwrap(v.kek, flipped).has_value());
    }
    const QByteArray kek = kWrapVectors[0].kek;
    // The shortest wrapped key is 24 bytes, two key blocks and the integrity block, so 16 is too
    // short. 25 is no multiple of eight. The last check has a valid length but the wrong wrapping
    // key.
    EXPECT_FALSE(aesUnwrap(kek, QByteArray(16, 'a')).has_value());
    EXPECT_FALSE(aesUnwrap(kek, QByteArray(25, 'a')).has_value());
    EXPECT_FALSE(aesUnwrap(QByteArray(16, 'x'), kWrapVectors[0].wrapped).has_value());
}

TEST(Keybag, RecordLimits)
{
    struct Case {
        const char *name;
        QByteArray iter;
        QByteArray extra;
        QString error;  // empty: parses
    };
    const QString incomplete = QStringLiteral("trousseau incomplet");
    const QString invalid = QStringLiteral("trousseau invalide");
    // The ITER limit is inclusive: 100000000 parses and 100000001 is refused. Too high a count is
    // "invalide", while a count of 0, or one of eight bytes that reads as 0, is "incomplet" like a
    // record that is not there.
    const Case cases[] = {
        {"ITER at the limit", be32(100000000), {}, {}},
        {"ITER above the limit", be32(100000001), {}, invalid},
        {"DPIC above the limit", be32(3), keybagRecord("DPIC", be32(100000001)), invalid},
        {"ITER of 8 bytes reads as 0", QByteArray(8, '\1'), {}, incomplete},
        {"ITER 0", be32(0), {}, incomplete},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // With no class entries, the extra record lands among the attributes of the bag. Such a
        // bag parses; its lack of class keys is reported only when unlocking.
        const QByteArray bag = keybag({}, c.iter) + c.extra;
        if (c.error.isEmpty())
            EXPECT_NO_THROW(parseKeybag(bag));
        else
            EXPECT_EQ(messageOf<UnsupportedBackup>([&] { parseKeybag(bag); }), c.error);
    }
    // The count is valid here, so the refusal comes from the other header records being absent.
    EXPECT_EQ(messageOf<UnsupportedBackup>([] { parseKeybag(keybagRecord("ITER", be32(1))); }),
              incomplete);
}

TEST(Keybag, RecordsAndAttributes)
{
    // A later SALT is ignored; a record running past the end ends the keybag.
    const QByteArray bag = keybag({{3, 2, "wrapped"}}) + keybagRecord("SALT", "other") +
                           keybagRecord("KTYP", be32(1)) + QByteArray("WPKY\0\0\4\0abc", 11);
    // The final WPKY declares 0x400, or 1024, bytes but only three follow. The explicit length of
    // 11 keeps the zero bytes that would otherwise end the C string.
    const Keybag parsed = parseKeybag(bag);
    EXPECT_EQ(parsed.attributes.value("SALT"), kSalt);
    ASSERT_EQ(parsed.classes.size(), 1);
    // Still the first value: the cut-off WPKY at the end has not replaced it.
    EXPECT_EQ(parsed.classes[0].value("WPKY"), QByteArray("wrapped"));
    // KTYP comes after the ignored SALT and still belongs to the class entry opened before it.
    EXPECT_EQ(Keybag::number(parsed.classes[0].value("KTYP")), 1u);
}

TEST(Keybag, PasscodeRoundsZeroRunsOnlySha1)
{
    // A DPIC of 0 means the first derivation step is left out even though DPSL is present, so the
    // result equals the SHA-1 step alone.
    const QByteArray bag = keybag({}) + keybagRecord("DPSL", QByteArray(20, 'd')) +
                           keybagRecord("DPIC", be32(0));
    EXPECT_EQ(derivePasswordKey(parseKeybag(bag), kPassword), passwordKey());
    // With DPIC 5 there are two steps in a fixed order: SHA-256 over the password with DPSL for 5
    // rounds, then SHA-1 over that output with SALT for 3 rounds.
    const QByteArray both = keybag({}) + keybagRecord("DPSL", QByteArray(20, 'd')) +
                            keybagRecord("DPIC", be32(5));
    const QByteArray expected =
        opensslPbkdf2(false, opensslPbkdf2(true, kPassword, QByteArray(20, 'd'), 5), kSalt, 3);
    EXPECT_EQ(derivePasswordKey(parseKeybag(both), kPassword), expected);
}

TEST(Keybag, UnlockWalksTheClassEntries)
{
    const QByteArray pk = passwordKey();
    const QByteArray k1 = QByteArray(32, '1');
    const QByteArray k3 = QByteArray(32, '3');
    const QByteArray manifestKey = QByteArray(32, 'm');
    // The manifest key record is the class number in four little-endian bytes followed by the
    // wrapped key, here 4 + 40 bytes. Class numbers inside the keybag are big-endian instead.
    const QByteArray record = le32(3) + opensslWrap(k3, manifestKey);

    // WRAP 1 (device key only) is skipped even though its key cannot be unwrapped here.
    const KeybagBackup backup(keybag({{1, 1, QByteArray(40, 'x')}, {1, 3, opensslWrap(pk, k1)},
                                      {3, 2, opensslWrap(pk, k3)}}),
                              record);
    const BackupKeys keys = backup.unlock();
    // Class 1 appears twice in the bag. The value comes from the WRAP 3 entry, and the skipped
    // WRAP 1 entry leaves no trace. WRAP 2 and 3 both open with the password key.
    EXPECT_EQ(keys.classKeys.value(1), k1);
    EXPECT_EQ(keys.classKeys.value(3), k3);
    EXPECT_EQ(keys.manifestKey, manifestKey);
    EXPECT_EQ(keys.backupPath, backup.dir());
    EXPECT_THROW(backup.unlock("wrong"), WrongBackupPassword);

    // The first wrapped entry decides, whatever follows.
    const KeybagBackup firstBad(keybag({{1, 2, opensslWrap(QByteArray(32, 'z'), k1)},
                                        {3, 2, opensslWrap(pk, k3)}}),
                                record);
    // Class 3, the one the manifest key needs, would open with this password, yet the failure on
    // the first entry already ends the unlock.
    EXPECT_THROW(firstBad.unlock(), WrongBackupPassword);
}

TEST(Keybag, UnlockFailures)
{
    const QByteArray pk = passwordKey();
    const QByteArray k3 = QByteArray(32, '3');
    const QByteArray bag = keybag({{3, 2, opensslWrap(pk, k3)}});
    const QByteArray wrappedManifest = opensslWrap(k3, QByteArray(32, 'm'));
    struct Case {
        const char *name;
        QByteArray bag;
        QByteArray manifestKey;
        QString error;
    };
    // The password is right in all these cases, so each error is about structure. A record of 4 +
    // 7 = 11 bytes is taken for an older format, while 4 + 40 bytes of filler has the right size
    // and fails in unwrapping. The cut-off UUID claims 256 bytes with only a CLAS record behind
    // it, so parsing stops and no class entry opens.
    const Case cases[] = {
        {"manifest key of another class", bag, le32(4) + wrappedManifest,
         QStringLiteral("clé de l'index illisible")},
        {"manifest key that does not unwrap", bag, le32(3) + QByteArray(40, 'q'),
         QStringLiteral("clé de l'index illisible")},
        {"manifest key of 11 bytes", bag, le32(3) + QByteArray(7, 'q'),
         QStringLiteral("sauvegarde chiffrée d'un ancien format")},
        {"single UUID", keybag({}), le32(3) + wrappedManifest,
         QStringLiteral("aucune clé dans le trousseau")},
        {"class entry cut off by a truncated record",
         keybag({}) + QByteArray("UUID\0\0\1\0", 8) + keybagRecord("CLAS", be32(3)),
         le32(3) + wrappedManifest, QStringLiteral("aucune clé dans le trousseau")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const KeybagBackup backup(c.bag, c.manifestKey);
        EXPECT_EQ(messageOf<UnsupportedBackup>([&] { backup.unlock(); }), c.error);
    }
}

// Unlocking reads only the top dictionary's key material, whatever else the file declares or
// however it repeats a key.
TEST(Keybag, ManifestPlistKeysAreFoundInEveryShape)
{
    const QByteArray k3 = QByteArray(32, '3');
    const QByteArray bag = keybag({{3, 2, opensslWrap(passwordKey(), k3)}});
    const QByteArray record = le32(3) + opensslWrap(k3, QByteArray(32, 'm'));
    const QByteArray xml = writeXmlPlist(PlistNode::dict(
        {{"BackupKeyBag", PlistNode::data_(bag)}, {"ManifestKey", PlistNode::data_(record)}}));
    // Opens a data element under the right key and never closes it. Repeated 36157 times, these 29
    // characters fill just under 1 MiB and must count as no keybag.
    const QByteArray unfinished = "<key>BackupKeyBag</key><data>";
    // In the repeated-key case the first value, "old", is no usable keybag, so unlocking succeeds
    // only if the last one is taken. An array that contains the bag is not searched for it.
    const struct {
        const char *name;
        QByteArray plist;
        QString error;  // empty: unlocks
    } cases[] = {
        {"8 MiB of one-byte objects around the keys",
         manyObjectsPlist({{"BackupKeyBag", bag}, {"ManifestKey", record}}, 8 << 20), {}},
        {"a repeated key: the last one holds",
         writeBinaryPlist(PlistNode::dict({{"BackupKeyBag", PlistNode::data_("old")},
                                           {"ManifestKey", PlistNode::data_(record)},
                                           {"BackupKeyBag", PlistNode::data_(bag)}})),
         {}},
        {"key material that is no data",
         writeBinaryPlist(PlistNode::dict(
             {{"BackupKeyBag", PlistNode::array({PlistNode::data_(bag)})},
              {"ManifestKey", PlistNode::data_(record)}})),
         QStringLiteral("trousseau absent")},
        {"the XML form", xml, {}},
        {"1 MB of unfinished XML elements", unfinished.repeated((1 << 20) / unfinished.size()),
         QStringLiteral("trousseau absent")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        QFile f(dir.path("Manifest.plist"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.plist);
        // f stays in scope during the unlock, so it must be closed by hand for the buffered bytes
        // to reach the disk first.
        f.close();
        // A peak shows only growth beyond the highest level so far. The plists of all cases exist
        // before this reading, and the largest case runs first, so no earlier case can hide its
        // growth.
        const long peakBefore = peakResidentKiB();
        if (c.error.isEmpty()) {
            EXPECT_EQ(unlockBackup(dir.path(), QString::fromLatin1(kPassword), dir.path("cache")).manifestKey,
                      QByteArray(32, 'm'));
        } else {
            EXPECT_EQ(messageOf<UnsupportedBackup>(
                          [&] { unlockBackup(dir.path(), QString::fromLatin1(kPassword), dir.path("cache")); }),
                      c.error);
        }
        // Every object parsed once took about 170 bytes: 290 MB for the 8 MiB file.
        EXPECT_LT(peakResidentKiB() - peakBefore, 100 * 1024);
    }
}

TEST(Keybag, ManifestPlistProblems)
{
    TempDir empty;
    EXPECT_EQ(messageOf<UnsupportedBackup>([&] { unlockBackup(empty.path(), "p", "c"); }),
              QStringLiteral("Manifest.plist absent"));

    TempDir noBag;
    QFile f(noBag.path("Manifest.plist"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The key is right but its value is text, which is treated the same as a missing keybag.
    f.write(writeBinaryPlist(PlistNode::dict({{"BackupKeyBag", PlistNode::str("not data")}})));
    f.close();
    EXPECT_EQ(messageOf<UnsupportedBackup>([&] { unlockBackup(noBag.path(), "p", "c"); }),
              QStringLiteral("trousseau absent"));

    // Far larger than any real one: refused before it is read.
    ASSERT_TRUE(f.resize(64 * 1024 * 1024 + 1));
    // The small plist is still at the start of the grown file, yet the message changes from a
    // missing keybag to the size. One byte above 64 MiB is enough.
    EXPECT_EQ(messageOf<UnsupportedBackup>([&] { unlockBackup(noBag.path(), "p", "c"); }),
              QStringLiteral("Manifest.plist trop volumineux"));
}
