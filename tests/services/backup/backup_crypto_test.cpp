/*
 * Follows an encrypted backup from password to readable files, then tests the layers beneath on
 * their own. Unlocking yields BackupKeys and records them for the folder; Manifest uses them to
 * decrypt the catalogue into a cache folder, and single files are decrypted there when asked for.
 * The lower tests feed hand-made ciphertext, wrapped keys and archives to the stream, file and
 * metadata functions, and check the limit on parallel jobs. The recorded keys and the job counter
 * are shared by the whole process, so tests use folders of their own and compare counts by
 * difference.
 */
#include "services/backup/backup_crypto.h"
#include "services/backup/bounded_jobs.h"
#include "services/backup/bplist.h"
#include "services/backup/manifest.h"
#include "services/base/fs_error.h"
#include "services/base/private_temp.h"
#include "support/fixture_backup.h"
#include "support/fixture_crypto.h"
#include "support/temp_home.h"

#include "crypto_test_util.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/stat.h>

using namespace lumaret;
using namespace lumaret::test;

namespace {

const QString kBackupPassword = QStringLiteral("correct horse");

// The marker keeps a file that cannot be opened apart from an empty one; without it, the checks
// that expect empty content would pass on a missing file.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

EncryptionOptions options(quint32 manifestClass = 3)
{
    EncryptionOptions o;
    o.password = kBackupPassword;
    o.manifestKeyClass = manifestClass;
    return o;
}

// Unlocks through the service, running the event loop until the future ends.
BackupKeys unlockNow(const QString &dir, const QString &password = kBackupPassword)
{
    QFuture<BackupKeys> f = BackupCrypto::unlock(dir, password);
    EXPECT_TRUE(waitFor(f));
    // result() rethrows what the worker threw, so a test that expects a failure has to handle the
    // future itself.
    return f.result();
}

// Names are relative to dir: a folder gives its own name and then "folder/name" for what it holds.
// Hidden entries are included so that a leftover temporary file shows up. A folder that does not
// exist gives an empty list.
QStringList filesBelow(const QString &dir)
{
    QStringList out;
    QDir d(dir);
    for (const QFileInfo &fi : d.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot |
                                               QDir::Hidden)) {
        out << fi.fileName();
        if (fi.isDir())
            for (const QString &n : filesBelow(fi.filePath()))
                out << fi.fileName() + "/" + n;
    }
    return out;
}

}  // namespace

TEST(BackupCrypto, EncryptedFixtureUnlocksAndReadsThroughTheCatalogue)
{
    for (auto format : {FixtureBackup::PlistFormat::Binary, FixtureBackup::PlistFormat::Xml}) {
        SCOPED_TRACE(format == FixtureBackup::PlistFormat::Xml ? "XML" : "binary");
        TempDir tmp;
        FixtureBackup b(tmp.path("backup/UDID1"), options());
        b.writeManifestPlist(true, format);
        b.addFile("HomeDomain", "Library/SMS/sms.db", QByteArray(5000, 'S'));
        // Files added from here on belong to class 4, so reading the media needs another class key
        // than sms.db does.
        b.setProtectionClass(4);
        b.addFile("CameraRollDomain", "Media/DCIM/IMG_1.JPG", QByteArray(32, 'J'));
        b.addFile("CameraRollDomain", "Media/DCIM/empty.txt", QByteArray());
        b.writeManifestDb();

        const BackupKeys keys = unlockNow(b.dir());
        ASSERT_TRUE(BackupCrypto::keysFor(b.dir()).has_value());
        EXPECT_EQ(BackupCrypto::keysFor(b.dir())->manifestKey, b.keys().manifestKey);
        EXPECT_TRUE(isStrictlyInside(keys.cacheDir, BackupCrypto::root()));

        Manifest m(b.dir(), keys);
        // filePath decrypts at once and returns the cached copy, whereas find below only names the
        // paths where copies would go.
        const auto sms = m.filePath("HomeDomain", "Library/SMS/sms.db");
        ASSERT_TRUE(sms.has_value());
        EXPECT_TRUE(isStrictlyInside(*sms, keys.cacheDir));
        EXPECT_EQ(readAll(*sms), QByteArray(5000, 'S'));
        EXPECT_EQ(QFileInfo(*sms).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

        const QList<BackupFile> media = m.find("Media/%", QStringLiteral("CameraRoll%"));
        ASSERT_EQ(media.size(), 2);
        EXPECT_FALSE(QFileInfo::exists(media[0].path));  // lazy: nothing decrypted yet
        EXPECT_EQ(readAll(m.local(media[0].path)), QByteArray(32, 'J'));
        // An empty source must still produce a file: were it missing, readAll would return its
        // marker and not empty bytes.
        EXPECT_EQ(readAll(m.local(media[1].path)), QByteArray());
        m.close();

        // The decrypted catalogue is reused: a second catalogue opens even when the encrypted
        // original no longer decrypts.
        writeFile(b.dir() + "/Manifest.db", QByteArray(4096, 'g'));
        Manifest again(b.dir(), keys);
        EXPECT_TRUE(again.filePath("HomeDomain", "Library/SMS/sms.db").has_value());
    }
}

TEST(BackupCrypto, WrongPasswordRecordsNothing)
{
    TempDir tmp;
    FixtureBackup b(tmp.path("UDID2"), options());
    b.writeManifestPlist(true);
    b.writeManifestDb();
    // Does not go through unlockNow, whose call to result() would throw outside the EXPECT_THROW.
    QFuture<BackupKeys> f = BackupCrypto::unlock(b.dir(), "nope");
    ASSERT_TRUE(waitFor(f));
    EXPECT_THROW(f.result(), WrongBackupPassword);
    EXPECT_FALSE(BackupCrypto::keysFor(b.dir()).has_value());
}

// The two paths differ only in their parent, so the part after "UDID-" has to depend on the whole
// path. Otherwise two backups of one device would share decrypted files.
TEST(BackupCrypto, SameFolderNameInTwoPlacesGetsTwoCacheFolders)
{
    EXPECT_NE(BackupCrypto::cacheDirFor("/a/backup/UDID"), BackupCrypto::cacheDirFor("/b/backup/UDID"));
    EXPECT_TRUE(BackupCrypto::cacheDirFor("/a/backup/UDID").contains("/UDID-"));
}

TEST(BackupCrypto, MaterializeSharesOneJobPerPath)
{
    TempDir tmp;
    FixtureBackup b(tmp.path("backup/UDID3"), options());
    b.writeManifestPlist(true);
    const QString id = b.addFile("MediaDomain", "Library/Voice.m4a", QByteArray(100, 'v'));
    b.writeManifestDb();
    const BackupKeys keys = unlockNow(b.dir());
    Manifest(b.dir(), keys).close();  // writes the decrypted catalogue

    // Paths that are not ours to decrypt come back unchanged: an empty one, a stored original, one
    // in a cache folder of no unlocked backup, and one that leaves its cache folder.
    EXPECT_EQ(BackupCrypto::materialize("").result(), QString());
    EXPECT_EQ(BackupCrypto::materialize(b.storedPath(id)).result(), b.storedPath(id));
    const QString foreign = BackupCrypto::root() + "/NOTUNLOCKED-0/ab/abcdef";
    EXPECT_EQ(BackupCrypto::materialize(foreign).result(), foreign);
    // As text this begins with the cache folder, but ".." leads out of it, so a plain prefix
    // comparison would accept it.
    const QString escaping = keys.cacheDir + "/../../../x";
    EXPECT_EQ(BackupCrypto::materialize(escaping).result(), escaping);

    const int before = BackupCrypto::jobsStarted();
    QFuture<QString> one = BackupCrypto::materialize(keys.cachePath(id));
    // Asked for before the first request is waited on; both must be served by one job, so the
    // counter rises by one, not two.
    QFuture<QString> two = BackupCrypto::materialize(keys.cachePath(id));
    ASSERT_TRUE(waitFor(one));
    ASSERT_TRUE(waitFor(two));
    EXPECT_EQ(BackupCrypto::jobsStarted(), before + 1);
    EXPECT_EQ(one.result(), keys.cachePath(id));
    EXPECT_EQ(two.result(), one.result());
    EXPECT_EQ(readAll(one.result()), QByteArray(100, 'v'));
}

TEST(BoundedJobs, AtMostThreeRunAndTheRestStartInArrivalOrder)
{
    QObject context;
    BoundedJobs jobs(3, &context);
    QSemaphore started;
    // Each job blocks on its own semaphore, which lets the test choose which one ends and when.
    QSemaphore release[5];
    QMutex mutex;
    QList<int> order;
    QList<QFuture<QString>> futures;
    for (int i = 0; i < 5; ++i) {
        // i is copied because the loop variable is gone by the time a queued job runs. The rest is
        // held by reference and must outlive the jobs, which is why every future is waited for at
        // the end.
        futures << jobs.submit([&, i] {
            {
                // The inner braces release the lock before the job blocks; held any longer, it
                // would stop the other jobs from recording their start.
                QMutexLocker lock(&mutex);
                order << i;
            }
            started.release();
            release[i].acquire();
            if (i == 2)
                throw CryptoError("clé de fichier illisible");
            return QString::number(i);
        });
    }
    ASSERT_TRUE(started.tryAcquire(3, 10000));
    EXPECT_EQ(jobs.running(), 3);
    EXPECT_EQ(jobs.waiting(), 2);

    release[1].release();
    ASSERT_TRUE(waitFor(futures[1]));
    // Waits until the next job has really started, since a finished future does not yet mean that
    // its successor has written to order.
    ASSERT_TRUE(started.tryAcquire(1, 10000));
    {
        QMutexLocker lock(&mutex);
        // The first three run side by side and may be recorded in any order, so only the entries
        // from index 3 on are compared.
        EXPECT_EQ(order.mid(3), QList<int>{3});  // the fourth request, not the fifth
    }
    EXPECT_EQ(jobs.waiting(), 1);

    release[2].release();  // a failing job frees its slot too
    ASSERT_TRUE(waitFor(futures[2]));
    EXPECT_THROW(futures[2].result(), CryptoError);
    ASSERT_TRUE(started.tryAcquire(1, 10000));
    // Jobs 1 and 2 have ended by now; these three are the ones still held.
    for (int i : {0, 3, 4})
        release[i].release();
    for (const auto &f : futures)
        ASSERT_TRUE(waitFor(f));
    EXPECT_EQ(futures[4].result(), QStringLiteral("4"));
    EXPECT_EQ(order.last(), 4);
    EXPECT_EQ(jobs.running(), 0);
}

// Padding goes only if the last byte n is 1 to 16 and the last n bytes all equal n; otherwise the
// text is kept whole and no error is raised. In 04 04 05 04 the last byte asks for four, but one
// of them is 05, so all 48 bytes stay.
TEST(DecryptFile, PaddingRemoval)
{
    struct Case {
        const char *name;
        QByteArray tail;  // last bytes of the plain text, which is 48 bytes long
        qsizetype kept;
    };
    const Case cases[] = {
        {"sixteen bytes of 16", QByteArray(16, '\x10'), 32},
        {"one byte of 1", QByteArray(1, '\x01'), 47},
        {"ends in 0", QByteArray(1, '\0'), 48},
        {"ends in 17", QByteArray(1, '\x11'), 48},
        {"4 preceded by another byte", QByteArray("\x04\x04\x05\x04", 4), 48},
    };
    const QByteArray key(32, 'K');
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Filler brings each plain text to three full blocks: a tail of 16 gets 32 bytes in front,
        // a tail of 1 gets 47. Encrypted without added padding, the tail itself is what the
        // decryption takes for padding.
        QByteArray plain(48 - c.tail.size(), 'p');
        plain += c.tail;
        QBuffer in;
        in.setData(opensslEncrypt(key, plain, false));
        in.open(QIODevice::ReadOnly);
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        decryptStream(in, out, key, in.size());
        EXPECT_EQ(out.data(), plain.left(c.kept));
    }
}

TEST(DecryptFile, FailuresLeaveNothingBehind)
{
    TempDir tmp;
    const QByteArray key(32, 'K');
    // 33 bytes are two AES blocks and one byte over, which no CBC ciphertext can be.
    writeFile(tmp.path("odd"), QByteArray(33, 'x'));
    EXPECT_EQ(messageOf<CryptoError>([&] { decryptFile(tmp.path("odd"), tmp.path("out/t"), key); }),
              QStringLiteral("fichier chiffré de taille invalide"));
    // Neither the target nor a temporary file may remain after the failure.
    EXPECT_EQ(filesBelow(tmp.path("out")), QStringList());

    EXPECT_THROW(decryptFile(tmp.path("missing"), tmp.path("out/t"), key), FileSystemError);
    EXPECT_EQ(filesBelow(tmp.path("out")), QStringList());

    // A source that ends before its announced length is an error, not a short copy.
    QBuffer in;
    // 100 bytes are padded to 112, and 32 more are announced, making 144. Both are whole blocks,
    // so the size check passes and the shortage shows only while reading.
    in.setData(opensslEncrypt(key, QByteArray(100, 'a')));
    in.open(QIODevice::ReadOnly);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    EXPECT_EQ(messageOf<FileSystemError>([&] { decryptStream(in, out, key, in.size() + 32); }),
              QStringLiteral("fichier raccourci pendant la lecture"));
}

TEST(DecryptFile, LargeFileInPiecesAndEmptyFile)
{
    TempDir tmp;
    const QByteArray key(32, 'K');
    // Longer than two pieces of the largest input, so the CBC chain has to carry over from one
    // piece to the next.
    QByteArray plain(AesCbc::kMaxInput * 2 + 100, '\0');
    for (qsizetype i = 0; i < plain.size(); ++i)
        plain[i] = char(i * 7);
    writeFile(tmp.path("big"), opensslEncrypt(key, plain));
    decryptFile(tmp.path("big"), tmp.path("out/big"), key);
    EXPECT_EQ(readAll(tmp.path("out/big")), plain);
    // Zero bytes hold no padding block at all, yet this is an empty file and not an invalid size.
    writeFile(tmp.path("empty"), QByteArray());
    decryptFile(tmp.path("empty"), tmp.path("out/empty"), key);
    EXPECT_TRUE(QFileInfo::exists(tmp.path("out/empty")));
    EXPECT_EQ(readAll(tmp.path("out/empty")), QByteArray());
    EXPECT_EQ(filesBelow(tmp.path("out")), (QStringList{"big", "empty"}));
}

// The key blob is a class number in four little-endian bytes followed by the wrapped key; 40 bytes
// is a 32-byte key plus the 8 that AES key wrap adds. A missing blob, or one too short such as 11
// bytes, means no key and not an error, while bytes that are no property list throw.
TEST(FileKeyInfo, ArchivedMetadata)
{
    const QByteArray wrapped = QByteArray(40, 'w');
    const auto info = fileKeyInfo(mbFileArchive("a", 1, 4, le32(4) + wrapped));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->first, 4);
    EXPECT_EQ(info->second, wrapped);
    EXPECT_FALSE(fileKeyInfo(mbFileArchive("a", 1, 4, std::nullopt)).has_value());
    EXPECT_FALSE(fileKeyInfo(mbFileArchive("a", 1, 4, QByteArray(11, 'k'))).has_value());
    EXPECT_THROW(fileKeyInfo("not a property list"), PlistFormatError);

    // EncryptionKey stored as the data itself, and one pointing outside $objects.
    auto archive = [](const PlistNode &key) {
        // A uid is an index into $objects: $top leads to entry 1, the file's dictionary, whose
        // EncryptionKey leads to entry 2, the node passed in.
        return writeBinaryPlist(PlistNode::dict(
            {{"$top", PlistNode::dict({{"root", PlistNode::uid(1)}})},
             {"$objects", PlistNode::array({PlistNode::str("$null"),
                                            PlistNode::dict({{"ProtectionClass", PlistNode::int_(3)},
                                                             {"EncryptionKey", PlistNode::uid(2)}}),
                                            key})}}));
    };
    EXPECT_EQ(fileKeyInfo(archive(PlistNode::data_(le32(3) + wrapped)))->second, wrapped);
    QByteArray outside = archive(PlistNode::data_(QByteArray()));
    // Entry 2 holds zero bytes here, too few for a class number, so the result is no key. The root
    // index 9 below, in a list of one object, throws instead.
    EXPECT_EQ(fileKeyInfo(outside), std::nullopt);
    EXPECT_THROW(fileKeyInfo(writeBinaryPlist(PlistNode::dict(
                     {{"$top", PlistNode::dict({{"root", PlistNode::uid(9)}})},
                      {"$objects", PlistNode::array({PlistNode::str("$null")})}}))),
                 std::out_of_range);
}

TEST(DecryptedCopy, KeysAndClearFiles)
{
    TempDir tmp;
    FixtureBackup b(tmp.path("UDID4"), options());
    b.writeManifestPlist(true);
    b.writeManifestDb();
    BackupKeys keys;
    keys.backupPath = b.dir();
    keys.cacheDir = tmp.path("cache");
    // Only the class 3 key is handed over, which is what makes class 12 fail further down.
    keys.classKeys.insert(3, b.keys().classKeys.value(3));

    const QString id = FixtureBackup::fileIdFor("D", "clear.txt");
    writeFile(b.storedPath(id), "clear");
    // With no metadata, or metadata without a key, the file counts as clear: the stored path
    // itself is returned and no copy is made.
    EXPECT_EQ(decryptedCopy(keys, id, std::nullopt), b.storedPath(id));
    EXPECT_EQ(decryptedCopy(keys, id, mbFileArchive("clear.txt", 5, 3, std::nullopt)),
              b.storedPath(id));

    const QByteArray fileKey(32, 'f');
    writeFile(b.storedPath(id), opensslEncrypt(fileKey, "secret"));
    // The key is wrapped with the class 3 key but labelled 12. The label decides, so the error
    // names the absent class before any unwrapping is tried.
    const QByteArray other = le32(12) + opensslWrap(b.keys().classKeys.value(3), fileKey);
    EXPECT_EQ(messageOf<UnsupportedBackup>([&] {
                  decryptedCopy(keys, id, mbFileArchive("x", 6, 12, other));
              }),
              QStringLiteral("classe de protection 12 absente"));
    // The class is known but the key was wrapped with something else; AES key wrap carries an
    // integrity check, so this fails and yields no wrong key.
    const QByteArray badWrap = le32(3) + opensslWrap(QByteArray(32, 'z'), fileKey);
    EXPECT_EQ(messageOf<CryptoError>([&] {
                  decryptedCopy(keys, id, mbFileArchive("x", 6, 3, badWrap));
              }),
              QStringLiteral("clé de fichier illisible"));
    const QByteArray good = le32(3) + opensslWrap(b.keys().classKeys.value(3), fileKey);
    EXPECT_EQ(readAll(decryptedCopy(keys, id, mbFileArchive("x", 6, 3, good))), "secret");
}

// A folder whose mode was loosened to 0755 is set back to 0700 by the next call, and the path
// stays the same. lstat is used so that the mode read belongs to the entry itself, not to a link's
// target.
TEST(PrivateTemp, RefusesAFolderThatIsNotPrivate)
{
    const QString dir = ensurePrivateTempDir();
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(dir).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ::chmod(QFile::encodeName(dir).constData(), 0755);
    EXPECT_EQ(ensurePrivateTempDir(), dir);
    ASSERT_EQ(::lstat(QFile::encodeName(dir).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    EXPECT_EQ(privateTempPath(), dir);

    // Comparison goes by whole path parts after ".." is resolved: /a/bc merely shares letters with
    // /a/b, and /a/b/../c is /a/c. A folder is not inside itself.
    EXPECT_TRUE(isStrictlyInside("/a/b/c", "/a/b"));
    EXPECT_FALSE(isStrictlyInside("/a/b", "/a/b"));
    EXPECT_FALSE(isStrictlyInside("/a/bc", "/a/b"));
    EXPECT_FALSE(isStrictlyInside("/a/b/../c", "/a/b"));
}

// Readers decrypt their databases from workers of the shared pool. With as many such readers as
// the pool has threads (two on a two-core machine) every decryption must still finish.
TEST(DecryptFile, ManyAtOnceFromTheSharedPoolOnTwoThreads)
{
    QThreadPool *shared = QThreadPool::globalInstance();
    const int threads = shared->maxThreadCount();
    // Four decryptions share two threads. Were decryptStream to queue work on this same pool and
    // wait for it, the first two would hold both threads and wait forever.
    shared->setMaxThreadCount(2);
    const QByteArray key(32, 'K');
    QByteArray plain(3 * (1 << 20) + 100, '\0');
    for (qsizetype i = 0; i < plain.size(); ++i)
        plain[i] = char(i * 7);
    const QByteArray cipher = opensslEncrypt(key, plain);
    QList<QFuture<QByteArray>> runs;
    for (int i = 0; i < 4; ++i) {
        runs.append(QtConcurrent::run(shared, [key, cipher] {
            QBuffer in;
            in.setData(cipher);
            in.open(QIODevice::ReadOnly);
            QBuffer out;
            out.open(QIODevice::WriteOnly);
            decryptStream(in, out, key, in.size());
            return out.data();
        }));
    }
    for (const auto &run : runs) {
        ASSERT_TRUE(waitFor(run));
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of data.
        EXPECT_TRUE(run.result() == plain);
    }
    // The pool belongs to the whole process, so later tests need its former size back.
    shared->setMaxThreadCount(threads);
}
