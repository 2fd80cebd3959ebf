#include "services/backup/backup_completeness.h"
#include "services/backup/backup_service.h"
#include "support/fixture_backup.h"
#include "support/peak_memory.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>

#include <functional>

using namespace lumaret;
using namespace lumaret::test;

namespace {

const QString kUdid = QStringLiteral("00008110-000A1B2C3D4E5F60");

EncryptionOptions quickKeys()
{
    EncryptionOptions o;
    o.password = QStringLiteral("pass");
    return o;
}

// A backup as the phone leaves it, with enough catalogue rows to span several pages.
FixtureBackup wholeBackup(const QString &dir, bool encrypted)
{
    FixtureBackup b(dir, encrypted ? std::optional(quickKeys()) : std::nullopt);
    b.writeInfo(QStringLiteral("Holdout Phone"), QStringLiteral("17.5"), QStringLiteral("2024-06-01T09:00:00Z"));
    b.writeManifestPlist(encrypted);
    for (int i = 0; i < 60; ++i)
        b.addFile(QStringLiteral("HomeDomain"), QStringLiteral("Library/Notes/note-%1.txt").arg(i),
                  QByteArray(200, char('a' + i % 26)));
    b.writeManifestDb();
    b.writeStatusPlist(QStringLiteral("finished"));
    return b;
}

void cutTo(const QString &path, std::function<qint64(qint64)> newSize)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite | QIODevice::Append));
    ASSERT_TRUE(f.resize(newSize(f.size())));
}

void writeText(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

struct LeftoverCase {
    const char *name;
    bool encrypted;
    // Spoils the whole backup in dir (inside root, named kUdid).
    std::function<void(const QString &root, const QString &dir)> spoil;
    BackupGap expected;
};

}  // namespace

TEST(BackupCompleteness, EveryKindOfLeftoverIsIncomplete)
{
    const QString db = QStringLiteral("/Manifest.db");
    const QList<LeftoverCase> cases = {
        {"catalogue cut in the middle of a page", false,
         [&](const QString &, const QString &d) { cutTo(d + db, [](qint64 n) { return n / 2 + 37; }); },
         BackupGap::CatalogueDamaged},
        {"catalogue cut at a page boundary", false,
         [&](const QString &, const QString &d) { cutTo(d + db, [](qint64 n) { return n - 4096; }); },
         BackupGap::CatalogueDamaged},
        {"catalogue holding its header only", false,
         [&](const QString &, const QString &d) { cutTo(d + db, [](qint64) { return 100; }); },
         BackupGap::CatalogueDamaged},
        {"empty catalogue", false,
         [&](const QString &, const QString &d) { cutTo(d + db, [](qint64) { return 0; }); },
         BackupGap::CatalogueDamaged},
        {"catalogue of zeros", false,
         [&](const QString &, const QString &d) {
             QFile::remove(d + db);
             cutTo(d + db, [](qint64) { return 64 * 4096; });
         },
         BackupGap::CatalogueDamaged},
        {"catalogue a link to a file beside it", false,
         [&](const QString &, const QString &d) {
             ASSERT_TRUE(QFile::rename(d + db, d + QStringLiteral("/Manifest.db.real")));
             ASSERT_TRUE(QFile::link(QStringLiteral("Manifest.db.real"), d + db));
         },
         BackupGap::CatalogueNotRegular},
        {"encrypted catalogue cut inside a block", true,
         [&](const QString &, const QString &d) { cutTo(d + db, [](qint64 n) { return n - 5; }); },
         BackupGap::CatalogueDamaged},
        {"encrypted catalogue without its key", true,
         [](const QString &, const QString &d) {
             FixtureBackup(d).writeManifestPlist(true);  // a plain fixture writes no ManifestKey
         },
         BackupGap::CatalogueKeyMissing},
        {"no Info.plist", false,
         [](const QString &, const QString &d) { QFile::remove(d + QStringLiteral("/Info.plist")); },
         BackupGap::InfoMissing},
        {"snapshot still uploading", false,
         [](const QString &, const QString &d) { FixtureBackup(d).writeStatusPlist(QStringLiteral("uploading")); },
         BackupGap::SnapshotUnfinished},
        {"snapshot new, XML form", true,
         [](const QString &, const QString &d) {
             FixtureBackup(d).writeStatusPlist(QStringLiteral("new"), FixtureBackup::PlistFormat::Xml);
         },
         BackupGap::SnapshotUnfinished},
        {"Status.plist cut short", false,
         [&](const QString &, const QString &d) {
             cutTo(d + QStringLiteral("/Status.plist"), [](qint64 n) { return n / 2; });
         },
         BackupGap::SnapshotUnfinished},
        {"our own run did not end well", false,
         [](const QString &root, const QString &) { ASSERT_TRUE(markRunUnfinished(root, kUdid)); },
         BackupGap::RunUnfinished},
        {"our run stopped before the catalogue came", false,
         [](const QString &root, const QString &d) {
             QFile::remove(d + QStringLiteral("/Manifest.db"));
             markRunUnfinished(root, kUdid);
         },
         BackupGap::CatalogueMissing},
        {"Info.plist and Status.plist only", false,
         [](const QString &, const QString &d) {
             for (const char *name : {"/Manifest.db", "/Manifest.plist"})
                 QFile::remove(d + QLatin1String(name));
             FixtureBackup(d).writeStatusPlist(QStringLiteral("new"));
         },
         BackupGap::CatalogueMissing},
    };
    for (const LeftoverCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir out;
        const QString root = out.path(QStringLiteral("backup"));
        const QString dir = root + QLatin1Char('/') + kUdid;
        wholeBackup(dir, c.encrypted);
        c.spoil(root, dir);
        const QList<BackupSummary> list = listBackups(out.path());
        ASSERT_EQ(list.size(), 1) << "an incomplete folder is still the user's data";
        EXPECT_EQ(backupGapCode(list[0].gap), backupGapCode(c.expected));
        EXPECT_FALSE(list[0].complete());
        EXPECT_EQ(list[0].path, dir);
        EXPECT_EQ(list[0].udid, kUdid);
        EXPECT_EQ(list[0].encrypted, c.encrypted);
    }
}

// A catalogue of nothing but zeros, as large as a disk, is a damaged catalogue: neither taken
// for an encrypted one nor read through.
TEST(BackupCompleteness, AHugeCatalogueOfZerosIsDamagedNotEncrypted)
{
    TempDir out;
    const QString dir = out.path(QStringLiteral("backup/") + kUdid);
    wholeBackup(dir, false);
    const QString db = dir + QStringLiteral("/Manifest.db");
    QFile::remove(db);
    cutTo(db, [](qint64) { return 100LL * 1000 * 1000 * 1000; });

    const long peakBefore = peakResidentKiB();
    QElapsedTimer timer;
    timer.start();
    const QList<BackupSummary> list = listBackups(out.path());
    const qint64 elapsed = timer.elapsed();
    ASSERT_EQ(list.size(), 1);
    EXPECT_FALSE(list[0].encrypted);
    EXPECT_FALSE(isEncryptedBackup(dir));
    EXPECT_EQ(backupGapCode(list[0].gap), backupGapCode(BackupGap::CatalogueDamaged));
    EXPECT_LT(elapsed, 1000) << "the catalogue was read through";
    EXPECT_LT(peakResidentKiB() - peakBefore, 20 * 1024);
}

TEST(BackupCompleteness, WholeBackupsOfEveryKindAreListedAsBefore)
{
    struct Case {
        const char *name;
        bool encrypted;
        std::function<void(const QString &dir)> shape;
    };
    const QList<Case> cases = {
        {"plain", false, {}},
        {"encrypted", true, {}},
        {"older, without Status.plist", false,
         [](const QString &d) { QFile::remove(d + QStringLiteral("/Status.plist")); }},
        {"encrypted, older, without Status.plist", true,
         [](const QString &d) { QFile::remove(d + QStringLiteral("/Status.plist")); }},
        {"finished snapshot in XML form", false,
         [](const QString &d) {
             FixtureBackup(d).writeStatusPlist(QStringLiteral("finished"), FixtureBackup::PlistFormat::Xml);
         }},
        {"Status.plist without a snapshot state", false,
         [](const QString &d) {
             writeText(d + QStringLiteral("/Status.plist"),
                       "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Version</key>"
                       "<string>2.4</string></dict></plist>");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir out;
        const QString dir = out.path(QStringLiteral("backup/") + kUdid);
        wholeBackup(dir, c.encrypted);
        if (c.shape)
            c.shape(dir);
        const QList<BackupSummary> list = listBackups(out.path());
        ASSERT_EQ(list.size(), 1);
        EXPECT_TRUE(list[0].complete()) << qPrintable(backupGapCode(list[0].gap));
        EXPECT_EQ(list[0].encrypted, c.encrypted);
        EXPECT_EQ(list[0].device_name, QStringLiteral("Holdout Phone"));
        EXPECT_EQ(list[0].ios, QStringLiteral("17.5"));
        EXPECT_EQ(list[0].date, QStringLiteral("2024-06-01T09:00:00Z"));
    }
}

TEST(BackupCompleteness, StrayFoldersStayUnlistedAndTheRunRecordIsCleared)
{
    TempDir out;
    const QString root = out.mkdir(QStringLiteral("backup"));
    out.mkdir(QStringLiteral("backup/Photos to sort"));
    EXPECT_TRUE(listBackups(out.path()).isEmpty()) << "a folder that no backup started in";

    wholeBackup(root + QLatin1Char('/') + kUdid, false);
    ASSERT_TRUE(markRunUnfinished(root, kUdid));
    EXPECT_FALSE(listBackups(out.path())[0].complete());
    clearRunUnfinished(root, kUdid);
    EXPECT_TRUE(listBackups(out.path())[0].complete());

    // A udid is outside input: its record stays a plain file in the library folder.
    EXPECT_EQ(QFileInfo(unfinishedRunRecord(root, QStringLiteral("../../etc/x"))).path(), root);
}

TEST(BackupCompleteness, RemovingAFolderNeverFollowsALinkOut)
{
    TempDir out;
    const QString root = out.mkdir(QStringLiteral("backup"));
    const QString outside = out.write(QStringLiteral("elsewhere/keep.txt"), "mine");
    const QString dir = root + QLatin1Char('/') + kUdid;
    wholeBackup(dir, false);
    ASSERT_TRUE(QFile::link(QFileInfo(outside).path(), dir + QStringLiteral("/link")));
    markRunUnfinished(root, kUdid);

    EXPECT_TRUE(removeBackupFolder(dir));
    EXPECT_FALSE(QFileInfo::exists(dir));
    EXPECT_FALSE(QFileInfo::exists(unfinishedRunRecord(root, kUdid)));
    EXPECT_TRUE(QFileInfo::exists(outside));
}
