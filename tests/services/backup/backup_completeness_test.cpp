/*
 * Builds phone backups on disk, spoils or reshapes them, and checks what the library listing says
 * about each one. A test writes a whole backup into a folder named by its udid, changes one thing,
 * then expects listBackups to return that folder with the matching BackupGap, or with none if it
 * is still complete. A second thread is the record of a run that has not ended: it lies beside the
 * backup folder, is written when a run is marked, is read for the run's start time and is taken
 * away by clearing. Links, pipes and other special entries must be neither followed nor waited on.
 */
#include "services/backup/backup_completeness.h"
#include "services/backup/backup_removal.h"
#include "services/backup/backup_service.h"
#include "support/fixture_backup.h"
#include "support/folder_contents.h"
#include "support/peak_memory.h"
#include "support/special_files.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>

#include <functional>

#include <sys/stat.h>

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
    // The page-boundary case takes 4096 bytes off the catalogue and still needs whole pages left
    // in front of the cut.
    for (int i = 0; i < 60; ++i)
        b.addFile(QStringLiteral("HomeDomain"), QStringLiteral("Library/Notes/note-%1.txt").arg(i),
                  QByteArray(200, char('a' + i % 26)));
    b.writeManifestDb();
    b.writeStatusPlist(QStringLiteral("finished"));
    return b;
}

// newSize receives the present size and returns the wanted one, which may be larger; the added
// part then reads as zeros. A file that does not exist is created and starts from size 0. A failed
// ASSERT leaves only this helper, not the test that called it.
void cutTo(const QString &path, std::function<qint64(qint64)> newSize)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite | QIODevice::Append));
    ASSERT_TRUE(f.resize(newSize(f.size())));
}

// The 250 milliseconds matter: the record must give them back, as "22:15:04.250Z".
const QDateTime kRunStart(QDate(2026, 11, 30), QTime(22, 15, 4, 250), Qt::UTC);

RunRecordWrite mark(const QString &root, const QDateTime &started = kRunStart)
{
    return markRunUnfinished(root, kUdid, started);
}

void writeText(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Spoilers get root as well as the backup folder because the run record lies in root, beside the
// backup and not in it.
struct LeftoverCase {
    const char *name;
    bool encrypted;
    // Spoils the whole backup in dir (inside root, named kUdid).
    std::function<void(const QString &root, const QString &dir)> spoil;
    BackupGap expected;
};

}  // namespace

// Each case starts from a whole backup. Where several gaps apply at once, the expected value also
// fixes which one is reported.
TEST(BackupCompleteness, EveryKindOfLeftoverIsIncomplete)
{
    const QString db = QStringLiteral("/Manifest.db");
    // In the cuts below, n is the present size of the catalogue. Half of a multiple of 4096 plus
    // 37 cannot end on a page: 40960 bytes become 20517, which is five pages and 37 bytes. Taking
    // off 4096 leaves only whole pages, so the length by itself looks normal. For the encrypted
    // catalogue, n - 5 is no multiple of the 16-byte AES block.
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
             // The file must go first: resizing the old one would keep its real pages at the
             // front. Recreated from size 0, it is 262144 bytes of zeros.
             QFile::remove(d + db);
             cutTo(d + db, [](qint64) { return 64 * 4096; });
         },
         BackupGap::CatalogueDamaged},
        {"catalogue a link to a file beside it", false,
         [&](const QString &, const QString &d) {
             // The link is relative and leads to the intact catalogue in the same folder, so
             // opening it would succeed. The kind of entry decides here, not the content behind
             // it.
             ASSERT_TRUE(QFile::rename(d + db, d + QStringLiteral("/Manifest.db.real")));
             ASSERT_TRUE(QFile::link(QStringLiteral("Manifest.db.real"), d + db));
         },
         BackupGap::CatalogueNotRegular},
        {"encrypted catalogue cut inside a block", true,
         [&](const QString &, const QString &d) { cutTo(d + db, [](qint64 n) { return n - 5; }); },
         BackupGap::CatalogueDamaged},
        {"encrypted catalogue without its key", true,
         [](const QString &, const QString &d) {
             // The plist still says the backup is encrypted, so the listing has to report it as
             // encrypted although the key is missing.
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
             // A Status.plist that cannot be read counts as unfinished, whereas one that is absent
             // is accepted as an older backup in the test of whole backups below.
             cutTo(d + QStringLiteral("/Status.plist"), [](qint64 n) { return n / 2; });
         },
         BackupGap::SnapshotUnfinished},
        {"our own run did not end well", false,
         [](const QString &root, const QString &) { ASSERT_EQ(mark(root), RunRecordWrite::Written); },
         BackupGap::RunUnfinished},
        {"our run stopped before the catalogue came", false,
         [](const QString &root, const QString &d) {
             // Two gaps apply, the absent catalogue and the run record, and the absent catalogue
             // is the one reported.
             QFile::remove(d + QStringLiteral("/Manifest.db"));
             mark(root);
         },
         BackupGap::CatalogueMissing},
        {"Info.plist and Status.plist only", false,
         [](const QString &, const QString &d) {
             // Without catalogue and Manifest.plist the folder must still be listed. The snapshot
             // state "new" would be a gap too, but the missing catalogue comes first.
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
        // listBackups and removeBackupFolder take the folder above "backup", while the run record
        // functions take "backup" itself.
        const QList<BackupSummary> list = listBackups(out.path());
        ASSERT_EQ(list.size(), 1) << "an incomplete folder is still the user's data";
        EXPECT_EQ(backupGapCode(list[0].gap), backupGapCode(c.expected));
        EXPECT_FALSE(list[0].complete());
        EXPECT_EQ(list[0].path, dir);
        EXPECT_EQ(list[0].udid, kUdid);
        // Damage must not change this answer: an encrypted catalogue that is cut short or lacks
        // its key is still listed as encrypted.
        EXPECT_EQ(list[0].encrypted, c.encrypted);
    }
}

// Whatever stands at the catalogue's name marks the folder as a backup: a pipe, a socket or a
// device there is no ordinary file, as a link is, never a catalogue that is missing, and the
// listing neither waits on it nor reads it.
TEST(BackupCompleteness, APipeSocketOrDeviceAtTheCatalogueIsNotAnOrdinaryFile)
{
    for (const SpecialFile kind : {SpecialFile::Pipe, SpecialFile::Socket, SpecialFile::Device,
                                   SpecialFile::Link}) {
        SCOPED_TRACE(specialFileName(kind));
        TempDir out;
        const QString dir = out.path(QStringLiteral("backup/") + kUdid);
        wholeBackup(dir, false);
        const QString db = dir + QStringLiteral("/Manifest.db");
        // The real catalogue moves out of the backup folder, so nothing in there can stand in for
        // it, and it serves as the target in the link case.
        const QString kept = out.path(QStringLiteral("Manifest.kept.db"));
        ASSERT_TRUE(QFile::rename(db, kept));
        // Creating a device node normally needs privileges the test may not have, so a refusal
        // skips that kind; for the other kinds it is a failure.
        if (!makeSpecialFile(kind, db, kept)) {
            ASSERT_EQ(kind, SpecialFile::Device) << "only a device node may be refused to us";
            continue;
        }
        QElapsedTimer timer;
        timer.start();
        const QList<BackupSummary> list = listBackups(out.path());
        // Opening a pipe for reading normally blocks until a writer comes, and here none ever
        // does, so the listing has to look at the kind of entry before it opens anything.
        EXPECT_LT(timer.elapsed(), 5000);
        ASSERT_EQ(list.size(), 1);
        EXPECT_EQ(list[0].path, dir);
        EXPECT_EQ(backupGapCode(list[0].gap), backupGapCode(BackupGap::CatalogueNotRegular));
        EXPECT_FALSE(list[0].encrypted);
        EXPECT_EQ(findBackupDir(out.path(QStringLiteral("backup"))), dir);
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
    // The file is grown, not written, so where sparse files are supported it takes almost no disk
    // space. Its length is a whole number of 16-byte blocks, so the length does not rule out an
    // encrypted catalogue. The LL suffix is needed because the product does not fit in an int.
    cutTo(db, [](qint64) { return 100LL * 1000 * 1000 * 1000; });

    // A peak only ever rises, so the difference at the end is what the calls in between added
    // above it; 20 * 1024 KiB allows 20 MiB.
    const long peakBefore = peakResidentKiB();
    QElapsedTimer timer;
    timer.start();
    const QList<BackupSummary> list = listBackups(out.path());
    // Read before the other checks so that the limit covers the listing alone; the memory check at
    // the end covers isEncryptedBackup too.
    const qint64 elapsed = timer.elapsed();
    ASSERT_EQ(list.size(), 1);
    EXPECT_FALSE(list[0].encrypted);
    EXPECT_FALSE(isEncryptedBackup(dir));
    EXPECT_EQ(backupGapCode(list[0].gap), backupGapCode(BackupGap::CatalogueDamaged));
    EXPECT_LT(elapsed, 1000) << "the catalogue was read through";
    EXPECT_LT(peakResidentKiB() - peakBefore, 20 * 1024);
}

// The counterpart of the leftover cases: unusual but finished backups must show no gap, and the
// name, version and date written to Info.plist must come through unchanged.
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
             // A readable Status.plist that names no snapshot state is not an unfinished snapshot;
             // only a state other than finished, or an unreadable file, counts against the backup.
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
        // The first two cases carry no function, and calling an empty std::function throws.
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

// A folder with none of a backup's files is not listed at all, unlike a spoiled backup. The second
// half shows that the record alone turns an intact backup incomplete, and that clearing it is
// enough to turn it back.
TEST(BackupCompleteness, StrayFoldersStayUnlistedAndTheRunRecordIsCleared)
{
    TempDir out;
    const QString root = out.mkdir(QStringLiteral("backup"));
    out.mkdir(QStringLiteral("backup/Photos to sort"));
    EXPECT_TRUE(listBackups(out.path()).isEmpty()) << "a folder that no backup started in";

    wholeBackup(root + QLatin1Char('/') + kUdid, false);
    ASSERT_EQ(mark(root), RunRecordWrite::Written);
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
    // The link leads to the folder holding keep.txt, so a removal that descended through it would
    // delete that file. The link itself has to go with the backup.
    ASSERT_TRUE(QFile::link(QFileInfo(outside).path(), dir + QStringLiteral("/link")));
    mark(root);

    // Removal takes the run record along with the folder; left behind, it would speak of a run
    // whose backup is gone.
    EXPECT_TRUE(removeBackupFolder(out.path(), kUdid).removed);
    EXPECT_FALSE(QFileInfo::exists(dir));
    EXPECT_FALSE(QFileInfo::exists(unfinishedRunRecord(root, kUdid)));
    EXPECT_TRUE(QFileInfo::exists(outside));
}

namespace {

// What lies at a path, not following a link: "absent", "link", "folder", "pipe" or "file".
QString kindAt(const QString &path)
{
    struct stat st {};
    // lstat looks at the entry itself, so a dangling link is reported as "link", where
    // QFileInfo::exists would say that nothing is there. Any failure of the call reads as
    // "absent".
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("absent");
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("link");
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("folder");
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("pipe");
    return QStringLiteral("file");
}

// One entry planted under the record's name before our own code touches it. The outside folder
// shows whether something was written or read through that entry.
struct RecordCase {
    const char *name;
    QString kind;  // kindAt the record's name, before and after
    std::function<void(const QString &record, const QString &outside)> plant;
    bool removable;  // clearing the record takes the planted entry away
};

const QList<RecordCase> &plantedRecords()
{
    static const QList<RecordCase> cases = {
        {"link to a file", QStringLiteral("link"),
         [](const QString &record, const QString &outside) {
             ASSERT_TRUE(QFile::link(outside + QStringLiteral("/dated.txt"), record));
         },
         true},
        {"dangling link", QStringLiteral("link"),
         [](const QString &record, const QString &outside) {
             // created.txt does not exist, so a write that followed the link would create it and
             // change the listing of the outside folder.
             ASSERT_TRUE(QFile::link(outside + QStringLiteral("/created.txt"), record));
         },
         true},
        {"pipe", QStringLiteral("pipe"),
         [](const QString &record, const QString &) {
             ASSERT_EQ(::mkfifo(QFile::encodeName(record).constData(), 0600), 0);
         },
         true},
        {"folder", QStringLiteral("folder"),
         [](const QString &record, const QString &) { ASSERT_TRUE(QDir().mkpath(record)); }, false},
    };
    return cases;
}

}  // namespace

// The steps build on each other: marking must refuse and leave the entry alone, the listing must
// then still see it, and only clearing may take it away. A link or pipe is removed as an entry,
// never its target, while a folder stays.
TEST(BackupCompleteness, ARunRecordIsNeverWrittenReadOrRemovedThroughALinkOrAPipe)
{
    for (const RecordCase &c : plantedRecords()) {
        SCOPED_TRACE(c.name);
        TempDir out;
        const QString root = out.mkdir(QStringLiteral("backup"));
        // A file that a followed link would truncate, or date the run from.
        const QString outside = out.mkdir(QStringLiteral("elsewhere"));
        writeText(outside + QStringLiteral("/dated.txt"), "2020-01-01T00:00:00.000Z\n");
        // Taken before the entry is planted, so the comparison at the end covers marking, listing
        // and clearing together.
        const QStringList before = contentsBelow(outside);
        wholeBackup(root + QLatin1Char('/') + kUdid, false);
        const QString record = unfinishedRunRecord(root, kUdid);
        c.plant(record, outside);

        EXPECT_EQ(runRecordKind(root, kUdid), RunRecordKind::Other);
        EXPECT_EQ(mark(root), RunRecordWrite::NotAFile);
        EXPECT_EQ(kindAt(record), c.kind) << "the planted entry is left as it was";
        const QList<BackupSummary> list = listBackups(out.path());
        ASSERT_EQ(list.size(), 1);
        // Any entry at the record's name counts as an unfinished run, even one our code did not
        // write. The date in dated.txt is a valid one, so an empty start time proves that the link
        // was not read through.
        EXPECT_EQ(list[0].gap, BackupGap::RunUnfinished) << "our run cannot be told to have ended";
        EXPECT_EQ(list[0].runStarted, QString()) << "dated from nothing but a plain record";
        EXPECT_EQ(unfinishedRunStart(root, kUdid), QString());

        clearRunUnfinished(root, kUdid);
        EXPECT_EQ(kindAt(record), c.removable ? QStringLiteral("absent") : c.kind);
        EXPECT_EQ(contentsBelow(outside), before) << "nothing outside written, created or removed";
        // Hidden and System are needed to see names with a leading dot and entries such as pipes
        // or broken links, which a plain listing leaves out.
        EXPECT_EQ(QDir(root).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(QStringLiteral(".part")),
                  QStringList())
            << "no temporary file left behind";
    }
}

// The cases share one folder and must run in this order: the second rewrites the record of the
// first, and the last clears what the fourth left. A record with no readable time, empty or not,
// is dated by its modification time.
TEST(BackupCompleteness, TheRecordDatesItsRunAndAnOlderEmptyRecordByItsOwnTime)
{
    TempDir out;
    const QString root = out.mkdir(QStringLiteral("backup"));
    wholeBackup(root + QLatin1Char('/') + kUdid, false);
    const QString record = unfinishedRunRecord(root, kUdid);
    const QDateTime recordTime(QDate(2026, 10, 2), QTime(7, 30, 0), Qt::UTC);
    struct Case {
        const char *name;
        std::function<void()> write;
        QString expected;
    };
    // The time is set through a second, later opening because writing the bytes would move the
    // modification time again, and QFile needs an open file to set it.
    auto olderRecord = [&](const QByteArray &bytes) {
        QFile::remove(record);
        writeText(record, bytes);
        QFile f(record);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(recordTime, QFileDevice::FileModificationTime));
    };
    const QList<Case> cases = {
        {"our record", [&] { ASSERT_EQ(mark(root), RunRecordWrite::Written); },
         QStringLiteral("2026-11-30T22:15:04.250Z")},
        {"a record rewritten by the next run",
         [&] { ASSERT_EQ(mark(root, kRunStart.addDays(1)), RunRecordWrite::Written); },
         QStringLiteral("2026-12-01T22:15:04.250Z")},
        {"an older version's empty record", [&] { olderRecord({}); },
         QStringLiteral("2026-10-02T07:30:00.000Z")},
        {"a record that tells no time", [&] { olderRecord("\xff\xfe not a date"); },
         QStringLiteral("2026-10-02T07:30:00.000Z")},
        {"no record", [&] { clearRunUnfinished(root, kUdid); }, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.write();
        EXPECT_EQ(unfinishedRunStart(root, kUdid), c.expected);
        const QList<BackupSummary> list = listBackups(out.path());
        ASSERT_EQ(list.size(), 1);
        EXPECT_EQ(list[0].runStarted, c.expected);
        EXPECT_EQ(list[0].date, QStringLiteral("2024-06-01T09:00:00Z")) << "the backup's own date stays";
        // An empty start time goes with a complete backup here: only the last case, with its
        // record cleared, expects both.
        EXPECT_EQ(list[0].complete(), c.expected.isEmpty());
    }
}
