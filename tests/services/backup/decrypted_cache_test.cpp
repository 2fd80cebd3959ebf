// The decrypted copies of each process: made only through descriptors below the process's own
// locked cache, left alone by other processes' starts, removed by a start once their process died.
#include "services/backup/backup_crypto.h"
#include "services/backup/decrypted_cache.h"
#include "services/backup/manifest.h"
#include "services/base/fs_error.h"
#include "services/base/private_spool.h"
#include "services/base/private_temp.h"
#include "support/fixture_backup.h"
#include "support/fixture_crypto.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <csignal>

#include <unistd.h>

namespace lumaret {
namespace {

constexpr char kTmpVariable[] = "LUMARET_TEST_CACHE_TMPDIR";
constexpr char kModeVariable[] = "LUMARET_TEST_CACHE_MODE";
const QByteArray kKey(32, 'K');

// Points TMPDIR, and with it the private folder and this process's cache, at folder.
class ScopedTempFolder {
public:
    explicit ScopedTempFolder(const QString &folder) : _saved(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", QFile::encodeName(folder));
    }
    ~ScopedTempFolder() { qputenv("TMPDIR", _saved); }
    ScopedTempFolder(const ScopedTempFolder &) = delete;
    ScopedTempFolder &operator=(const ScopedTempFolder &) = delete;

private:
    QByteArray _saved;
};

// Every file and link below folder, as paths relative to it.
QStringList entriesBelow(const QString &folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names.append(QDir(folder).relativeFilePath(it.next()));
    names.sort();
    return names;
}

QString decryptedCacheRoot()
{
    return privateTempPath() + QStringLiteral("/lumaret_dec");
}

// An encrypted file of a backup, and the plain text it holds.
QString writeEncrypted(const test::TempDir &tmp, const QByteArray &plain)
{
    return tmp.write(QStringLiteral("stored"), test::opensslEncrypt(kKey, plain));
}

// Another window: decrypts one file into its own cache in the temporary folder it is given, says
// where, and holds the cache until it is killed. With the mode "end" it ends the way a window
// ends instead, then tries to decrypt once more, and says what became of each step.
TEST(DecryptedCacheAcrossProcesses, DISABLED_OtherWindow)
{
    qputenv("TMPDIR", qgetenv(kTmpVariable));
    const test::TempDir tmp;
    const QString source = writeEncrypted(tmp, "secret");
    const QString copy = DecryptedCache::path() + QStringLiteral("/BACKUP-0/ab/abcdef");
    decryptFile(source, copy, kKey);
    std::printf("cache %s\n", qPrintable(DecryptedCache::path()));
    if (qgetenv(kModeVariable) == "end") {
        const auto spool = PrivateSpool::create(QStringLiteral("evidence"));
        spool->write(QStringLiteral("0.png"), "shot");
        removePrivateFilesOfProcess();
        std::printf("spool %s\n", QFileInfo::exists(spool->path()) ? "kept" : "gone");
        try {
            decryptFile(source, copy, kKey);
            std::printf("copy made afterwards\n");
        } catch (const FileSystemError &) {
            std::printf("copy refused afterwards\n");
        }
        std::fflush(stdout);
        return;
    }
    std::printf("held\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}

class OtherWindow {
public:
    OtherWindow(const QString &tmp, const QByteArray &mode = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(kTmpVariable), tmp);
        env.insert(QLatin1String(kModeVariable), QString::fromLatin1(mode));
        _process.setProcessEnvironment(env);
        _process.start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--gtest_also_run_disabled_tests"),
                        QStringLiteral("--gtest_filter=DecryptedCacheAcrossProcesses.DISABLED_OtherWindow")});
    }
    ~OtherWindow()
    {
        _process.kill();
        _process.waitForFinished(10000);
    }
    OtherWindow(const OtherWindow &) = delete;
    OtherWindow &operator=(const OtherWindow &) = delete;

    // What it said once it said `last` (or ended, or a minute passed).
    QByteArray waitFor(const QByteArray &last)
    {
        QElapsedTimer clock;
        clock.start();
        while (!_said.contains(last) && clock.elapsed() < 60000) {
            if (_process.state() == QProcess::NotRunning) {
                _said += _process.readAllStandardOutput();
                break;
            }
            _process.waitForReadyRead(200);
            _said += _process.readAllStandardOutput();
        }
        return _said;
    }
    QString cache()
    {
        const QByteArray said = waitFor("\n");
        const qsizetype at = said.indexOf("cache ");
        return at < 0 ? QString() : QString::fromLocal8Bit(said.mid(at + 6).split('\n').first());
    }
    void kill()
    {
        _process.kill();
        _process.waitForFinished(10000);
    }
    bool waitForEnd() { return _process.waitForFinished(60000); }

private:
    QProcess _process;
    QByteArray _said;
};

TEST(DecryptedCacheAcrossProcesses, AStartRemovesOnlyTheCachesNobodyHolds)
{
    const test::TempDir tmp;
    const ScopedTempFolder temp(tmp.mkdir(QStringLiteral("tmp")));
    ensurePrivateTempDir();
    OtherWindow first(tmp.path(QStringLiteral("tmp")));
    OtherWindow second(tmp.path(QStringLiteral("tmp")));
    ASSERT_TRUE(first.waitFor("held\n").contains("held")) << "the first window did not start";
    ASSERT_TRUE(second.waitFor("held\n").contains("held")) << "the second window did not start";
    const QString firstCache = first.cache();
    const QString secondCache = second.cache();
    ASSERT_NE(firstCache, secondCache);
    const QStringList copy{QStringLiteral("BACKUP-0"), QStringLiteral("BACKUP-0/ab"),
                           QStringLiteral("BACKUP-0/ab/abcdef")};
    ASSERT_EQ(entriesBelow(firstCache), copy);

    // What nobody holds: the shared cache of an earlier version, the folder it was moved aside
    // to, a link (whose target stays).
    const QString root = decryptedCacheRoot();
    const test::TempDir outside;
    const QString target = outside.write(QStringLiteral("kept/file"), "not ours");
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/OLD-0123/ab")));
    ASSERT_TRUE(QDir().mkpath(privateTempPath() + QStringLiteral("/lumaret_dec.old-42/OLD-1")));
    ASSERT_TRUE(QFile::link(outside.path(QStringLiteral("kept")), root + QStringLiteral("/link")));

    // A start beside two running windows.
    EXPECT_EQ(DecryptedCache::removeAbandoned(), 3);
    EXPECT_EQ(entriesBelow(firstCache), copy);
    EXPECT_EQ(entriesBelow(secondCache), copy);
    EXPECT_FALSE(QFileInfo::exists(privateTempPath() + QStringLiteral("/lumaret_dec.old-42")));
    EXPECT_TRUE(QFileInfo::exists(target));

    // The first window is killed (SIGKILL: nothing of it runs any more): the next start removes
    // its copies, and still not the second one's.
    first.kill();
    EXPECT_EQ(entriesBelow(firstCache), copy) << "a killed window cannot remove its copies";
    EXPECT_EQ(DecryptedCache::removeAbandoned(), 1);
    EXPECT_FALSE(QFileInfo::exists(firstCache));
    EXPECT_EQ(entriesBelow(secondCache), copy);
    EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
              QStringList{QFileInfo(secondCache).fileName()});
}

TEST(DecryptedCacheAcrossProcesses, TheEndOfAProcessRemovesItsCopiesAndSpoolsForGood)
{
    const test::TempDir tmp;
    OtherWindow window(tmp.mkdir(QStringLiteral("tmp")), "end");
    ASSERT_TRUE(window.waitForEnd());
    const QByteArray said = window.waitFor("afterwards");
    EXPECT_TRUE(said.contains("spool gone")) << said.constData();
    EXPECT_TRUE(said.contains("copy refused afterwards")) << said.constData();
    const QString privateFolder = tmp.path(QStringLiteral("tmp/lumaret-%1").arg(::getuid()));
    EXPECT_EQ(entriesBelow(privateFolder), QStringList{QStringLiteral("lumaret_dec")});
}

// A link anywhere on the way to a copy leads nothing out of the cache: the copy is refused (a
// link at a folder) or made in place of the link (a link at the copy itself), and the link's
// target is never written.
TEST(DecryptedCache, NothingIsWrittenThroughALink)
{
    struct Case {
        const char *name;
        QString linkAt;  // relative to the private folder; the copy is at BACKUP-0/ab/abcdef
        bool refused;
    };
    const QString cache = QStringLiteral("lumaret_dec/") + QFileInfo(DecryptedCache::path()).fileName();
    const Case cases[] = {
        {"the cache root", QStringLiteral("lumaret_dec"), true},
        {"the backup's folder", cache + QStringLiteral("/BACKUP-0"), true},
        {"the two-character folder", cache + QStringLiteral("/BACKUP-0/ab"), true},
        {"the copy", cache + QStringLiteral("/BACKUP-0/ab/abcdef"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const test::TempDir tmp;
        // A temporary folder of its own: this process's cache is made anew in it.
        const ScopedTempFolder temp(tmp.mkdir(QStringLiteral("tmp")));
        const QString source = writeEncrypted(tmp, "secret");
        const QString privateFolder = ensurePrivateTempDir();
        const test::TempDir outside;
        const QString link = privateFolder + u'/' + c.linkAt;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(link).path()));
        ASSERT_TRUE(QFile::link(outside.path(), link));
        const QString copy = DecryptedCache::path() + QStringLiteral("/BACKUP-0/ab/abcdef");
        if (c.refused) {
            EXPECT_EQ(QString::fromStdString(
                          [&]() -> std::string {
                              try {
                                  decryptFile(source, copy, kKey);
                              } catch (const FileSystemError &e) {
                                  return e.what();
                              }
                              return "written";
                          }()),
                      QStringLiteral("dossier temporaire non sûr"));
            EXPECT_FALSE(DecryptedCache::holdsFile(copy));
            if (c.linkAt == u"lumaret_dec") {
                // The next start takes the link away (never what it points to), and copies can
                // be made again.
                EXPECT_EQ(DecryptedCache::removeAbandoned(), 1);
                decryptFile(source, copy, kKey);
                EXPECT_TRUE(DecryptedCache::holdsFile(copy));
            }
        } else {
            decryptFile(source, copy, kKey);
            EXPECT_TRUE(DecryptedCache::holdsFile(copy));
            EXPECT_FALSE(QFileInfo(copy).isSymLink());
        }
        EXPECT_EQ(entriesBelow(outside.path()), QStringList());
    }
}

// The decrypted catalogue and every file made on demand are copies in this process's cache,
// found there again by descriptor; a copy planted as a link is never taken for one.
TEST(DecryptedCache, CopiesOfAnUnlockedBackupLieInTheProcessCache)
{
    const test::TempDir tmp;
    const ScopedTempFolder temp(tmp.mkdir(QStringLiteral("tmp")));
    test::EncryptionOptions options;
    options.password = QStringLiteral("pw");
    test::FixtureBackup backup(tmp.path(QStringLiteral("backup/UDID")), options);
    backup.writeManifestPlist(true);
    const QString id = backup.addFile(QStringLiteral("HomeDomain"), QStringLiteral("Library/a.txt"), "secret");
    backup.writeManifestDb();
    const BackupKeys keys =
        unlockBackup(backup.dir(), QStringLiteral("pw"), BackupCrypto::cacheDirFor(backup.dir()));
    EXPECT_EQ(BackupCrypto::root(), DecryptedCache::path());
    EXPECT_EQ(DecryptedCache::relativePath(keys.cachePath(id)),
              QFileInfo(keys.cacheDir).fileName() + u'/' + id.left(2) + u'/' + id);
    EXPECT_EQ(DecryptedCache::relativePath(keys.cacheDir + QStringLiteral("/../../x")), QString());

    Manifest manifest(backup.dir(), keys);
    EXPECT_TRUE(DecryptedCache::holdsFile(keys.cacheDir + QStringLiteral("/Manifest.db")));
    const test::TempDir outside;
    const QString planted = outside.write(QStringLiteral("forged"), "forged");
    ASSERT_TRUE(QDir().mkpath(keys.cacheDir + u'/' + id.left(2)));
    ASSERT_TRUE(QFile::link(planted, keys.cachePath(id)));
    EXPECT_FALSE(usableDecryptedCopy(keys.cachePath(id)));

    const QString made = manifest.local(keys.cachePath(id));
    EXPECT_EQ(made, keys.cachePath(id));
    EXPECT_FALSE(QFileInfo(made).isSymLink());
    EXPECT_TRUE(DecryptedCache::holdsFile(made));
    QFile read(made);
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    EXPECT_EQ(read.readAll(), QByteArray("secret"));
    QFile forged(planted);
    ASSERT_TRUE(forged.open(QIODevice::ReadOnly));
    EXPECT_EQ(forged.readAll(), QByteArray("forged"));
}

}  // namespace
}  // namespace lumaret
