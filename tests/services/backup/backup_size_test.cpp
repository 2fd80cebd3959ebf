#include "services/backup/backup_service.h"
#include "services/base/owned_fd.h"
#include "services/base/tree_removal.h"
#include "support/deep_tree.h"
#include "support/descriptor_limit.h"
#include "support/fixture_backup.h"
#include "support/peak_memory.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumaret;
using namespace lumaret::test;

namespace {

QByteArray nativePath(const QString &path) { return QFile::encodeName(path); }

FixtureBackup makeSizedBackup(const QString &dir, const QString &name)
{
    FixtureBackup b(dir);
    b.writeInfo(name, "17.4", "2024-05-01T10:00:00Z");
    b.writeManifestPlist(false);
    b.addFile("HomeDomain", "Library/SMS/sms.db", QByteArray(100, 'a'));
    b.addFile("CameraRollDomain", "Media/DCIM/100APPLE/IMG_0001.JPG", QByteArray(5000, 'j'));
    b.writeManifestDb();
    return b;
}

// The sizes of the regular files below dir, walked by path (the test's own trees are shallow).
qint64 bytesBelow(const QString &dir)
{
    qint64 total = 0;
    const QFileInfoList entries = QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink())
            continue;
        total += entry.isDir() ? bytesBelow(entry.filePath()) : entry.size();
    }
    return total;
}

void chownTreeTo(const QString &top, uid_t uid)
{
    ::lchown(nativePath(top).constData(), uid, uid);
    const QFileInfoList entries = QDir(top).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !entry.isSymLink())
            chownTreeTo(entry.filePath(), uid);
        else
            ::lchown(nativePath(entry.filePath()).constData(), uid, uid);
    }
}

// Runs work in a child process as uid (as this user when it is not root, whose rights are checked
// anyway) and returns what it wrote; root would read any folder, whatever its mode.
QByteArray asUser(uid_t uid, const std::function<QByteArray()> &work)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        // Dumpable again after the change of user, or its own /proc/self stays root's.
        if (::geteuid() == 0 && (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0 ||
                                 ::prctl(PR_SET_DUMPABLE, 1) != 0))
            ::_exit(2);
        const QByteArray answer = work();
        const bool written = ::write(pipeFds[1], answer.constData(), size_t(answer.size())) == answer.size();
        ::_exit(written ? 0 : 3);
    }
    ::close(pipeFds[1]);
    QByteArray answer;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, qsizetype(n));
    ::close(pipeFds[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child failed: " + answer;
    return answer;
}

// One line per listed backup, by folder name: its size, unreadable folder and whether it was cut.
QByteArray describeListing(const QList<BackupSummary> &list)
{
    QStringList lines;
    for (const BackupSummary &b : list) {
        lines << b.udid + u' ' + QString::number(b.size) + u' ' + b.unreadable +
                     (b.sizeCut ? QStringLiteral(" cut") : QString());
    }
    lines.sort();
    return lines.join(u'\n').toUtf8() + '\n';
}

struct UnreadableCase {
    const char *name;
    // The folder below the backup that its user may not read, made when missing with a file.
    QString folder;  // "" for the folder of the first stored file
    mode_t mode;
};

}  // namespace

// A folder the user cannot read, anywhere inside a backup, hides neither that backup nor the
// others: it is named, and the size counts everything else.
TEST(BackupSize, AFolderTheUserCannotReadIsNamedAndTheBackupStaysListed)
{
    const QList<UnreadableCase> cases = {
        {"a folder of stored files", {}, 0000},
        {"a folder deep inside", QStringLiteral("Snapshot/aa/bb"), 0000},
        {"a folder listed but not searched", {}, 0444},
    };
    const uid_t user = ::geteuid() == 0 ? 4242 : ::geteuid();
    for (const UnreadableCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir out;
        ::chmod(nativePath(out.path()).constData(), 0755);
        FixtureBackup hurt = makeSizedBackup(out.path("backup/HURT"), "Hurt");
        makeSizedBackup(out.path("backup/WHOLE"), "Whole");
        QString folder = c.folder.isEmpty() ? QString() : hurt.dir() + u'/' + c.folder;
        if (folder.isEmpty()) {
            const QStringList hex = QDir(hurt.dir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            ASSERT_FALSE(hex.isEmpty());
            folder = hurt.dir() + u'/' + hex.first();
        } else {
            out.write(QStringLiteral("backup/HURT/") + c.folder + QStringLiteral("/file"), QByteArray(700, 's'));
        }
        const qint64 whole = bytesBelow(hurt.dir());
        const qint64 hidden = bytesBelow(folder);
        ASSERT_GT(hidden, 0);
        chownTreeTo(out.path(), user);
        ASSERT_EQ(::chmod(nativePath(folder).constData(), c.mode), 0);

        // The user reaches the library through a descriptor opened before: the folders above are
        // root's.
        const OwnedFd top(::open(nativePath(out.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(top.valid());
        const QString reached = QStringLiteral("/proc/self/fd/%1").arg(top.get());
        const QByteArray listed = asUser(user, [&reached] { return describeListing(listBackups(reached)); });
        ::chmod(nativePath(folder).constData(), 0755);
        const QString named = reached + folder.mid(out.path().size());
        const QByteArray expected = "HURT " + QByteArray::number(whole - hidden) + ' ' + named.toUtf8() +
                                    "\nWHOLE " + QByteArray::number(bytesBelow(out.path("backup/WHOLE"))) + " \n";
        EXPECT_EQ(listed, expected);
    }
}

// A tree far deeper than any backup's, inside one: listed within a second or two, with a handful
// of descriptors and little memory, also by several listings at once under a low descriptor limit.
TEST(BackupSize, ADeepTreeIsListedQuicklyWithFewDescriptorsAndLittleMemory)
{
    constexpr int kDepth = 10000;
    constexpr int kListings = 4;
    // Folders go one at a time on a journalled disk (seconds for this tree), at once in memory.
    const bool inMemory = QFileInfo(QStringLiteral("/dev/shm")).isDir() && ::access("/dev/shm", W_OK) == 0;
    QTemporaryDir out(inMemory ? QStringLiteral("/dev/shm/lumaret-size-XXXXXX") : QString());
    ASSERT_TRUE(out.isValid());
    FixtureBackup b = makeSizedBackup(out.filePath("backup/DEEP"), "Deep");
    const qint64 flat = bytesBelow(b.dir());
    const QString tree = b.dir() + QStringLiteral("/Snapshot");
    ASSERT_TRUE(QDir().mkpath(tree));
    ASSERT_TRUE(makeDeepTree(tree, kDepth));

    const long memoryBefore = peakResidentKiB();
    const int before = openDescriptorCount();
    std::vector<QList<BackupSummary>> lists(kListings);
    QElapsedTimer clock;
    clock.start();
    {
        // Each listing gets far fewer descriptors than the tree has levels.
        const ScopedDescriptorLimit limit(rlim_t(before + 16 * kListings));
        std::vector<std::thread> threads;
        for (int i = 0; i < kListings; ++i)
            threads.emplace_back([&lists, &out, i] { lists[size_t(i)] = listBackups(out.path()); });
        for (std::thread &t : threads)
            t.join();
    }
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_LT(peakResidentKiB() - memoryBefore, 300 * 1024);
    EXPECT_EQ(openDescriptorCount(), before);
    for (const QList<BackupSummary> &list : lists) {
        ASSERT_EQ(list.size(), 1);
        EXPECT_EQ(list[0].udid, "DEEP");
        EXPECT_TRUE(list[0].sizeCut);
        // The backup's own files are all counted (the chain's files are empty).
        EXPECT_EQ(list[0].size, flat);
        EXPECT_TRUE(list[0].unreadable.isEmpty());
    }
    removeDeepTree(tree, kDepth);
}
