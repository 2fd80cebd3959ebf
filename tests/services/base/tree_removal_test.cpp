#include "services/base/owned_fd.h"
#include "services/base/tree_removal.h"
#include "support/descriptor_limit.h"
#include "support/immutable_entry.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>
#include <functional>
#include <memory>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumaret;
using namespace lumaret::test;

namespace tree_removal_test {
namespace {

QByteArray native(const QString &path) { return QFile::encodeName(path); }

bool exists(const QString &path)
{
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0;
}

void writeFile(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("x");
}

// Files 0..count-1 in folder, made with its folders.
void fill(const QString &folder, int count)
{
    for (int i = 0; i < count; ++i)
        writeFile(folder + u'/' + QString::number(i));
}

int countFiles(const QString &folder)
{
    return int(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).size());
}

// A chain of depth folders, each with a file, made by descriptor since its path is longer than
// the system takes in one call.
void makeDeepChain(const QString &top, int depth)
{
    QDir().mkpath(top);
    OwnedFd at(::open(native(top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int i = 0; i < depth && at.valid(); ++i) {
        ASSERT_EQ(::mkdirat(at.get(), "level-with-a-long-enough-name", 0700), 0);
        OwnedFd(::openat(at.get(), "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        OwnedFd next(::openat(at.get(), "level-with-a-long-enough-name", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(next.valid());
        at.reset();
        *at.out() = next.release();
    }
}

// Removes path in a child process running as the given user, whose rights, unlike root's, are
// checked. The folder above path is opened before, since the user may not reach it. Returns what
// the removal answered.
bool removeAsUser(uid_t uid, const QString &path)
{
    const QFileInfo entry(path);
    const QByteArray name = native(entry.fileName());
    const OwnedFd parent(::open(native(entry.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const pid_t child = ::fork();
    if (child == 0) {
        const bool ok = ::setresgid(uid, uid, uid) == 0 && ::setresuid(uid, uid, uid) == 0 &&
                        removeTreeAt(parent.get(), QFile::decodeName(name));
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

void chownTree(const QString &top, uid_t uid)
{
    ::lchown(native(top).constData(), uid, uid);
    const QStringList names = QDir(top).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const QString path = top + u'/' + name;
        if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
            chownTree(path, uid);
        else
            ::lchown(native(path).constData(), uid, uid);
    }
}

struct RemovalCase {
    const char *name;
    // Builds what is removed at tree; outside is a folder that must keep its 3 files.
    std::function<void(const QString &tree, const QString &outside)> build;
    bool removed;  // what removeTree answers
    // What must remain at tree afterwards ("" when nothing).
    QStringList left;
};

const QList<RemovalCase> kCases = {
    {"plain tree",
     [](const QString &tree, const QString &) {
         fill(tree + QStringLiteral("/a/b/c"), 3);
         fill(tree + QStringLiteral("/a"), 2);
         writeFile(tree + QStringLiteral("/.hidden"));
         QDir().mkpath(tree + QStringLiteral("/empty/emptier"));
     },
     true, {}},
    {"a file alone",
     [](const QString &tree, const QString &) { writeFile(tree); },
     true, {}},
    {"links inside to a file and a folder outside",
     [](const QString &tree, const QString &outside) {
         fill(tree + QStringLiteral("/sub"), 2);
         QFile::link(outside, tree + QStringLiteral("/sub/to-folder"));
         QFile::link(outside + QStringLiteral("/0"), tree + QStringLiteral("/to-file"));
         QFile::link(tree + QStringLiteral("/nowhere"), tree + QStringLiteral("/dangling"));
     },
     true, {}},
    {"the tree itself a link to a folder outside",
     [](const QString &tree, const QString &outside) { QFile::link(outside, tree); },
     true, {}},
    {"a fifo",
     [](const QString &tree, const QString &) {
         QDir().mkpath(tree + QStringLiteral("/sub"));
         ASSERT_EQ(::mkfifo(native(tree + QStringLiteral("/sub/fifo")).constData(), 0600), 0);
     },
     true, {}},
    {"read-only and closed subfolders",
     [](const QString &tree, const QString &) {
         fill(tree + QStringLiteral("/ro/inner"), 2);
         fill(tree + QStringLiteral("/closed"), 2);
         ::chmod(native(tree + QStringLiteral("/ro/inner")).constData(), 0500);
         ::chmod(native(tree + QStringLiteral("/ro")).constData(), 0500);
         ::chmod(native(tree + QStringLiteral("/closed")).constData(), 0);
     },
     true, {}},
    {"nothing there", [](const QString &, const QString &) {}, true, {}},
};

class TreeRemovalTable : public ::testing::TestWithParam<RemovalCase> {};

// Each case is removed by this user and, when the tests run as root, by an ordinary user owning
// the tree, for whom the rights of read-only folders matter.
TEST_P(TreeRemovalTable, RemovesTheTreeAndNothingOutside)
{
    const RemovalCase &c = GetParam();
    const bool root = ::geteuid() == 0;
    for (const bool ordinaryUser : {false, true}) {
        if (ordinaryUser && !root)
            continue;
        SCOPED_TRACE(ordinaryUser ? "ordinary user" : "this user");
        TempDir dir;
        const QString outside = dir.path(QStringLiteral("outside"));
        fill(outside, 3);
        const QString tree = dir.path(QStringLiteral("tree"));
        c.build(tree, outside);
        bool removed = false;
        if (ordinaryUser) {
            ::chmod(native(dir.path()).constData(), 0777);
            chownTree(tree, 4242);
            removed = removeAsUser(4242, tree);
        } else {
            const int before = openDescriptorCount();
            removed = removeTree(tree);
            EXPECT_EQ(openDescriptorCount(), before);
        }
        EXPECT_EQ(removed, c.removed);
        EXPECT_FALSE(exists(tree));
        EXPECT_EQ(countFiles(outside), 3);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TreeRemovalTable, ::testing::ValuesIn(kCases),
                         [](const auto &info) {
                             QString name = QString::fromLatin1(info.param.name);
                             name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QString());
                             return name.toStdString();
                         });

// Deeper than the descriptors the process may hold and longer than a path the system takes: the
// walk neither runs out of descriptors nor leaves any open.
TEST(TreeRemoval, RemovesATreeDeeperThanTheDescriptorLimit)
{
    constexpr int kDepth = 400;
    TempDir dir;
    const QString tree = dir.path(QStringLiteral("deep"));
    makeDeepChain(tree, kDepth);
    const int before = openDescriptorCount();
    {
        const ScopedDescriptorLimit limit(rlim_t(before + kDepth / 4));
        EXPECT_TRUE(removeTree(tree));
    }
    EXPECT_FALSE(exists(tree));
    EXPECT_EQ(openDescriptorCount(), before);
}

// What cannot be removed stays, the rest goes, and the answer says so.
TEST(TreeRemoval, RemovesWhatItCanAndSaysWhenSomethingStays)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs a folder of another user";
    TempDir dir;
    ::chmod(native(dir.path()).constData(), 0777);
    const QString tree = dir.path(QStringLiteral("tree"));
    fill(tree + QStringLiteral("/mine"), 3);
    fill(tree + QStringLiteral("/theirs"), 2);
    chownTree(tree, 4242);
    // Root's folder inside the user's tree: its files are out of the user's reach.
    ::chown(native(tree + QStringLiteral("/theirs")).constData(), 0, 0);
    ::chmod(native(tree + QStringLiteral("/theirs")).constData(), 0755);
    EXPECT_FALSE(removeAsUser(4242, tree));
    EXPECT_FALSE(exists(tree + QStringLiteral("/mine")));
    EXPECT_EQ(countFiles(tree + QStringLiteral("/theirs")), 2);
}

// What stays is named by its path from the removed entry down and counted once, also when the
// walk lists a folder again on its way back up from deeper than the folders it keeps open.
TEST(TreeRemoval, NamesWhatStaysAndCountsItOnce)
{
    constexpr int kPinned = 5;
    TempDir dir;
    const QString tree = dir.path(QStringLiteral("tree"));
    makeDeepChain(tree + QStringLiteral("/chain"), 40);
    std::vector<std::unique_ptr<ImmutableEntry>> pins;
    for (int i = 0; i < kPinned; ++i) {
        const QString pinned = tree + QStringLiteral("/pinned-%1").arg(i);
        writeFile(pinned);
        pins.push_back(std::make_unique<ImmutableEntry>(pinned));
        if (!pins.back()->set())
            GTEST_SKIP() << "no immutable files here";
    }
    const OwnedFd at(::open(native(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    TreeRemains remains;
    EXPECT_FALSE(removeTreeAt(at.get(), QStringLiteral("tree"), &remains));
    EXPECT_EQ(remains.count, kPinned);
    ASSERT_EQ(remains.named.size(), TreeRemains::kNamed);
    for (const QString &named : std::as_const(remains.named))
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^tree/pinned-[0-9]$")).match(named).hasMatch())
            << qPrintable(named);
    EXPECT_FALSE(exists(tree + QStringLiteral("/chain")));

    pins.clear();
    TreeRemains none;
    EXPECT_TRUE(removeTreeAt(at.get(), QStringLiteral("tree"), &none));
    EXPECT_EQ(none.count, 0);
    EXPECT_FALSE(exists(tree));
}

// A file system mounted inside the tree, or a folder bound there from elsewhere on the same
// one, is not entered: what it holds stays, and the answer says something stayed. Run in a child
// with a mount namespace of its own, where the system allows one.
TEST(TreeRemoval, NeverEntersAMountPoint)
{
    constexpr int kSkipped = 77;
    TempDir dir;
    const QString tree = dir.path(QStringLiteral("tree"));
    const QString outside = dir.path(QStringLiteral("outside"));
    fill(tree + QStringLiteral("/sub"), 2);
    QDir().mkpath(tree + QStringLiteral("/sub/mounted"));
    QDir().mkpath(tree + QStringLiteral("/bound"));
    fill(outside, 3);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", native(tree + QStringLiteral("/sub/mounted")).constData(), "tmpfs", 0, nullptr) != 0 ||
            ::mount(native(outside).constData(), native(tree + QStringLiteral("/bound")).constData(), nullptr,
                    MS_BIND, nullptr) != 0)
            ::_exit(kSkipped);
        QFile kept(tree + QStringLiteral("/sub/mounted/kept"));
        kept.open(QIODevice::WriteOnly);
        kept.close();
        const bool ok = !removeTree(tree) && exists(tree + QStringLiteral("/sub/mounted/kept")) &&
                        countFiles(outside) == 3 && countFiles(tree + QStringLiteral("/bound")) == 3 &&
                        !exists(tree + QStringLiteral("/sub/0"));
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kSkipped)
        GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(countFiles(outside), 3);
}

TEST(TreeRemoval, RefusesNamesThatAreNotOneEntry)
{
    TempDir dir;
    fill(dir.path(QStringLiteral("keep")), 1);
    const OwnedFd at(::open(native(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const char *name : {"", ".", "..", "keep/0", "/"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(removeTreeAt(at.get(), QString::fromLatin1(name)));
    }
    for (const QString &path : {QString(), QStringLiteral("/"), QStringLiteral("."), QStringLiteral("..")})
        EXPECT_FALSE(removeTree(path)) << qPrintable(path);
    EXPECT_EQ(countFiles(dir.path(QStringLiteral("keep"))), 1);
    EXPECT_TRUE(removeTreeAt(at.get(), QStringLiteral("keep")));
    EXPECT_FALSE(exists(dir.path(QStringLiteral("keep"))));
}

// While the tree goes, another thread keeps exchanging its subfolders with links to a victim
// folder. Whatever moment the exchange hits, the victim keeps every file.
TEST(TreeRemoval, AFolderExchangedForALinkMidWalkLeadsNowhere)
{
    constexpr int kSubfolders = 16;
    constexpr int kVictimFiles = 200;
    TempDir dir;
    const QString victim = dir.path(QStringLiteral("victim"));
    fill(victim, kVictimFiles);
    QElapsedTimer clock;
    clock.start();
    int runs = 0;
    // A few runs whatever the machine's load, then as many as three seconds allow.
    for (; runs < 60 && (runs < 5 || clock.elapsed() < 3000); ++runs) {
        const QString tree = dir.path(QStringLiteral("tree"));
        const QString links = dir.path(QStringLiteral("links"));
        QDir().mkpath(links);
        for (int i = 0; i < kSubfolders; ++i) {
            fill(tree + QStringLiteral("/sub%1/inner").arg(i), 4);
            fill(tree + QStringLiteral("/sub%1").arg(i), 4);
            QFile::link(victim, links + QStringLiteral("/link%1").arg(i));
        }
        std::atomic<bool> stop = false;
        std::thread swapper([&, seed = runs] {
            std::minstd_rand pick(seed);
            const OwnedFd treeFd(::open(native(tree).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            const OwnedFd linksFd(::open(native(links).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            while (!stop.load()) {
                const int i = int(pick() % kSubfolders);
                const QByteArray sub = "sub" + QByteArray::number(i);
                const QByteArray link = "link" + QByteArray::number(i);
                ::renameat2(treeFd.get(), sub.constData(), linksFd.get(), link.constData(),
                            RENAME_EXCHANGE);
            }
        });
        removeTree(tree);
        stop = true;
        swapper.join();
        ASSERT_EQ(countFiles(victim), kVictimFiles) << "run " << runs;
        // Folders the exchange carried out of the tree stay out of its reach; they go now.
        removeTree(links);
        removeTree(tree);
    }
}

}  // namespace
}  // namespace tree_removal_test
