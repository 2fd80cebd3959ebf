#include "services/backup/backup_completeness.h"
#include "services/backup/backup_removal.h"
#include "services/backup/backup_service.h"
#include "support/fixture_backup.h"
#include "support/folder_contents.h"
#include "support/immutable_entry.h"
#include "support/name_exchange.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <chrono>
#include <functional>
#include <thread>

#include <sys/stat.h>

using namespace lumaret;
using namespace lumaret::test;

namespace backup_removal_test {
namespace {

const QString kUdid = QStringLiteral("00008110-000A1B2C3D4E5F60");

QByteArray native(const QString &path) { return QFile::encodeName(path); }

bool exists(const QString &path)
{
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0;
}

// A finished backup in dir with stored files spread over a few two-character folders.
FixtureBackup wholeBackup(const QString &dir, int files = 40)
{
    FixtureBackup b(dir);
    b.writeInfo(QStringLiteral("Holdout Phone"), QStringLiteral("17.5"), QStringLiteral("2024-06-01T09:00:00Z"));
    b.writeManifestPlist(false);
    for (int i = 0; i < files; ++i)
        b.addFile(QStringLiteral("HomeDomain"), QStringLiteral("Library/Notes/note-%1.txt").arg(i), "note");
    b.writeManifestDb();
    b.writeStatusPlist(QStringLiteral("finished"));
    return b;
}

// Files spread over a few two-character folders, as a backup stores them.
void fillFolder(const QString &dir, int files)
{
    for (int i = 0; i < files; ++i) {
        const QString sub = dir + QStringLiteral("/%1").arg(i % 8, 2, 10, QLatin1Char('0'));
        QDir().mkpath(sub);
        QFile f(sub + QStringLiteral("/%1").arg(i));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("stored");
    }
}

}  // namespace

struct PartialCase {
    const char *name;
    // The entry made immutable, relative to the device folder, given the backup.
    std::function<QString(FixtureBackup &)> pinned;
    qsizetype remains;  // entries that stay (0: every file of the pinned folder)
    bool recordBefore;  // an unfinished run's record is there before the removal
};

void PrintTo(const PartialCase &c, std::ostream *os) { *os << c.name; }

namespace {

QString storedFile(FixtureBackup &b)
{
    const QString id = FixtureBackup::fileIdFor(QStringLiteral("HomeDomain"), QStringLiteral("Library/Notes/note-7.txt"));
    return QDir(b.dir()).relativeFilePath(b.storedPath(id));
}

const PartialCase kPartial[] = {
    {"a stored file that refuses", storedFile, 1, false},
    {"the catalogue that refuses", [](FixtureBackup &) { return QStringLiteral("Manifest.db"); }, 1, false},
    {"a folder that keeps what it holds",
     [](FixtureBackup &b) { return QFileInfo(storedFile(b)).path(); }, 0, false},
    {"an unfinished backup's own record kept", storedFile, 1, true},
};

}  // namespace

// A removal that cannot take everything leaves what stayed listed, as an incomplete backup with
// its run record (its own record kept as it was), says what stayed, and removes the rest; once
// the obstacle goes, deleting again takes the remains and the record.
class BackupRemovalPartial : public ::testing::TestWithParam<PartialCase> {};

TEST_P(BackupRemovalPartial, LeavesTheRemainsListedAndSaysWhatStayed)
{
    const PartialCase &c = GetParam();
    TempDir out;
    const QString root = out.mkdir(QStringLiteral("backup"));
    const QString dir = root + QLatin1Char('/') + kUdid;
    FixtureBackup backup = wholeBackup(dir);
    const QDateTime runStart(QDate(2026, 11, 30), QTime(22, 15, 4, 250), Qt::UTC);
    if (c.recordBefore) {
        ASSERT_EQ(markRunUnfinished(root, kUdid, runStart), RunRecordWrite::Written);
    }
    const QString pinned = c.pinned(backup);
    const QStringList inPinned = QFileInfo(dir + u'/' + pinned).isDir()
                                     ? QDir(dir + u'/' + pinned).entryList(QDir::Files)
                                     : QStringList();
    ImmutableEntry guard(dir + u'/' + pinned);
    if (!guard.set())
        GTEST_SKIP() << "no immutable files here";

    const BackupRemoval removal = removeBackupFolder(out.path(), kUdid);
    EXPECT_FALSE(removal.removed);
    const qsizetype stays = c.remains > 0 ? c.remains : inPinned.size();
    EXPECT_EQ(removal.remains.count, stays);
    ASSERT_FALSE(removal.remains.named.isEmpty());
    EXPECT_TRUE(removal.remains.named[0].startsWith(kUdid + u'/' + pinned))
        << qPrintable(removal.remains.named.join(u' '));
    EXPECT_TRUE(exists(dir + u'/' + pinned));
    EXPECT_FALSE(exists(dir + QStringLiteral("/Info.plist"))) << "the rest went";

    const QList<BackupSummary> listed = listBackups(out.path());
    ASSERT_EQ(listed.size(), 1) << "the remains stay listed";
    EXPECT_EQ(listed[0].udid, kUdid);
    EXPECT_FALSE(listed[0].complete());
    EXPECT_EQ(runRecordKind(root, kUdid), RunRecordKind::File);
    if (c.recordBefore) {
        EXPECT_EQ(unfinishedRunStart(root, kUdid), runStart.toString(Qt::ISODateWithMs));
    }

    guard.release();
    const BackupRemoval again = removeBackupFolder(out.path(), kUdid);
    EXPECT_TRUE(again.removed);
    EXPECT_EQ(again.remains.count, 0);
    EXPECT_FALSE(exists(dir));
    EXPECT_EQ(runRecordKind(root, kUdid), RunRecordKind::Absent);
    EXPECT_TRUE(listBackups(out.path()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, BackupRemovalPartial, ::testing::ValuesIn(kPartial),
                         [](const ::testing::TestParamInfo<PartialCase> &info) {
                             QString name = QString::fromLatin1(info.param.name);
                             name.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")));
                             return name.toStdString();
                         });

// The library folder may be a link the user made: the backup is found and erased through it.
// "backup" itself is never followed: a link in its place leaves what it points to untouched, and
// the removal fails without creating or removing anything there.
TEST(BackupRemoval, TheLibraryMayBeALinkItsBackupFolderNever)
{
    TempDir tmp;
    const QString real = tmp.mkdir(QStringLiteral("real"));
    wholeBackup(real + QStringLiteral("/backup/") + kUdid);
    ASSERT_EQ(markRunUnfinished(real + QStringLiteral("/backup"), kUdid, QDateTime::currentDateTimeUtc()),
              RunRecordWrite::Written);
    const QString linked = tmp.path(QStringLiteral("linked"));
    ASSERT_TRUE(QFile::link(real, linked));
    const BackupRemoval removal = removeBackupFolder(linked, kUdid);
    EXPECT_TRUE(removal.removed);
    EXPECT_FALSE(exists(real + QStringLiteral("/backup/") + kUdid));
    EXPECT_EQ(runRecordKind(real + QStringLiteral("/backup"), kUdid), RunRecordKind::Absent);

    const QString victim = tmp.mkdir(QStringLiteral("victim"));
    wholeBackup(victim + QStringLiteral("/backup/") + kUdid);
    const QStringList before = contentsBelow(victim);
    const QString library = tmp.mkdir(QStringLiteral("library"));
    ASSERT_TRUE(QFile::link(victim + QStringLiteral("/backup"), library + QStringLiteral("/backup")));
    const BackupRemoval refused = removeBackupFolder(library, kUdid);
    EXPECT_FALSE(refused.removed);
    EXPECT_EQ(refused.remains.count, 0) << "nothing reached, nothing named";
    EXPECT_EQ(contentsBelow(victim), before);
    EXPECT_TRUE(QFileInfo(library + QStringLiteral("/backup")).isSymLink());
}

// A name that is not one entry of the library's folder removes nothing and writes no record.
TEST(BackupRemoval, RefusesNamesThatAreNotOneEntryOfTheLibrary)
{
    TempDir out;
    fillFolder(out.path(QStringLiteral("backup/keep")), 4);
    fillFolder(out.path(QStringLiteral("kept")), 2);
    const QStringList before = contentsBelow(out.path());
    for (const char *name : {"", ".", "..", "keep/00", "../kept"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(removeBackupFolder(out.path(), QString::fromLatin1(name)).removed);
        EXPECT_EQ(contentsBelow(out.path()), before);
    }
}

// While a backup is deleted, another thread keeps exchanging the library's "backup" with a link
// to another library's. Whatever moment the exchange hits, the other library keeps every file and
// gets no record; a removal that reports success took the backup it was asked to.
TEST(BackupRemoval, BackupExchangedForALinkWhileDeletingLeadsNowhere)
{
    constexpr int kVictimFiles = 200;
    TempDir tmp;
    const QString victimRoot = tmp.mkdir(QStringLiteral("victim/backup"));
    wholeBackup(victimRoot + u'/' + kUdid, kVictimFiles);
    const QStringList before = contentsBelow(tmp.path(QStringLiteral("victim")));
    const QString library = tmp.mkdir(QStringLiteral("library"));
    const QString root = library + QStringLiteral("/backup");
    const QString swapIn = library + QStringLiteral("/backup.swap");
    ASSERT_TRUE(QFile::link(victimRoot, swapIn));
    int removed = 0;
    int refused = 0;
    int runs = 0;
    QElapsedTimer clock;
    clock.start();
    // A few runs whatever the machine's load, then as many as a second and a half allow.
    for (; runs < 60 && (runs < 10 || clock.elapsed() < 1500); ++runs) {
        fillFolder(root + u'/' + kUdid, 60);
        BackupRemoval removal;
        {
            NameExchange exchange(root, swapIn, std::chrono::microseconds(200));
            // Started with the link in place about half of the time, exchanged again at any moment.
            while (exchange.swaps() < 1 + runs % 4)
                std::this_thread::yield();
            removal = removeBackupFolder(library, kUdid);
        }
        ASSERT_EQ(contentsBelow(tmp.path(QStringLiteral("victim"))), before) << "run " << runs;
        if (removal.removed) {
            ++removed;
            EXPECT_FALSE(exists(root + u'/' + kUdid)) << "run " << runs;
        } else {
            ++refused;
            removeBackupFolder(library, kUdid);
        }
    }
    EXPECT_GT(removed, 0) << runs << " runs";
    EXPECT_GT(refused, 0) << runs << " runs: the exchange must meet some removals";
}

}  // namespace backup_removal_test
