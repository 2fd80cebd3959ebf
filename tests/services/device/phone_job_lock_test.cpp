/*
 * Exercises the per-phone job lock against a second process, a second thread and competing calls
 * in this one. Most tests build a Session, which points XDG_RUNTIME_DIR, XDG_CACHE_HOME and TMPDIR
 * into a temporary folder, then ask PhoneJobLock::defaultDir() where the locks go and take, query
 * or fail to take one there. The environment belongs to the whole process, so a Session puts the
 * old values back when it ends. The folder tests plant links, loose modes or foreign owners first,
 * then check that nothing appeared in the session's `elsewhere` folder.
 */
#include "services/base/fs_error.h"
#include "services/device/phone_job_lock.h"
#include "support/program_run.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <atomic>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

using namespace lumaret;
using namespace lumaret::test;

// Apart from the other suites of this executable, which are built as one unit.
namespace phone_lock_test {
namespace {

// The window that holds the lock and the one that finds it busy must both use this value, or they
// would lock different phones.
const QString kUdid = QStringLiteral("00008110-000A1B2C3D4E5F60");
const QString kBusy = QStringLiteral("busy");

// Sets or removes environment variables until the end of the scope.
class ScopedVariables final {
public:
    ScopedVariables() = default;
    // A copy would restore the same variables a second time, at the end of its own scope.
    ScopedVariables(const ScopedVariables &) = delete;
    ScopedVariables &operator=(const ScopedVariables &) = delete;
    ~ScopedVariables()
    {
        // Backwards, so that a variable changed twice ends with its oldest value. If it was a and
        // was set to b, then c, the list holds a, b: b is put back first and a last.
        for (auto it = _saved.crbegin(); it != _saved.crend(); ++it) {
            if (it->second)
                qputenv(it->first.constData(), *it->second);
            else
                qunsetenv(it->first.constData());
        }
    }
    void set(const char *name, const QString &value)
    {
        // Must come before the change, while the old value can still be read.
        remember(name);
        qputenv(name, QFile::encodeName(value));
    }
    void unset(const char *name)
    {
        remember(name);
        qunsetenv(name);
    }

private:
    void remember(const char *name)
    {
        // An unset variable is kept as nullopt, apart from one that is set but empty, so that the
        // destructor removes it instead of leaving an empty value behind.
        _saved.append({QByteArray(name), qEnvironmentVariableIsSet(name)
                                             ? std::optional<QByteArray>(qgetenv(name))
                                             : std::nullopt});
    }
    QList<std::pair<QByteArray, std::optional<QByteArray>>> _saved;
};

// Makes missing parents too, but gives `mode` to the last folder alone. The mode is set in a
// separate step because the umask cuts what creation asks for: under umask 022, 0777 would come
// out as 0755. Returning the path lets a caller make a folder and use it in one expression.
QString makeFolder(const QString &path, mode_t mode)
{
    QDir().mkpath(path);
    ::chmod(QFile::encodeName(path).constData(), mode);
    return path;
}

// The target need not exist, which the lock file case relies on. Gives false if the link cannot be
// made, for example because `at` is already there.
bool plantLink(const QString &target, const QString &at)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()) == 0;
}

QStringList entries(const QString &dir)
{
    // Hidden and System bring in dot files, dangling links and pipes, which a plain listing would
    // leave out and the "nothing was created" checks would then miss.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// One person's session: a runtime folder of theirs and a cache home, as the desktop sets them.
struct Session {
    // The order of these members matters. `place` comes first because the paths below are built
    // from it, and as members are destroyed in reverse, `env` restores the variables before
    // `place` goes away.
    TempDir place;
    ScopedVariables env;
    QString runtime = makeFolder(place.path(QStringLiteral("run")), 0700);
    // Just a path: unlike the runtime folder, it is not created here, so a lock that falls back to
    // the cache home has to make the folders on the way.
    QString cache = place.path(QStringLiteral("cache"));
    // Where nothing may be created: the targets of planted links, other users' folders.
    QString elsewhere = makeFolder(place.path(QStringLiteral("elsewhere")), 0700);

    Session()
    {
        env.set("XDG_RUNTIME_DIR", runtime);
        env.set("XDG_CACHE_HOME", cache);
        // The other window is given tmp-b instead, so a lock placed by TMPDIR would not be shared
        // between the two.
        env.set("TMPDIR", makeFolder(place.path(QStringLiteral("tmp-a")), 0700));
    }
    // The two places defaultDir() is expected to choose between, spelled out here rather than
    // asked of the class under test.
    QString runtimeLocks() const { return runtime + QStringLiteral("/Lumaret/phone-locks"); }
    QString cacheLocks() const { return cache + QStringLiteral("/Lumaret/phone-locks"); }
};

// The variables through which the test below hands its session to the other window.
const char *const kRuntimeVariable = "LUMARET_LOCK_TEST_RUNTIME";
const char *const kCacheVariable = "LUMARET_LOCK_TEST_CACHE";
const char *const kTmpVariable = "LUMARET_LOCK_TEST_TMPDIR";
const char *const kKindVariable = "LUMARET_LOCK_TEST_KIND";

}  // namespace

// Run only as a child of the test below (it is disabled in ordinary runs): another window of the
// same person, with the session the test hands over and a temporary folder of its own, takes the
// phone's lock, says so, and holds it until it is killed.
TEST(PhoneJobLockAcrossProcesses, DISABLED_OtherWindowHoldsThePhone)
{
    const QString runtime = qEnvironmentVariable(kRuntimeVariable);
    // The test passes an empty text for "no runtime folder", and the variable is then removed, not
    // set to nothing.
    if (runtime.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    qputenv("XDG_CACHE_HOME", qgetenv(kCacheVariable));
    qputenv("TMPDIR", qgetenv(kTmpVariable));
    // The kind travels as the decimal number of its enum value.
    const auto kind = PhoneJobKind(qEnvironmentVariableIntValue(kKindVariable));
    // The lock lasts as long as this object, so it needs a name: an unnamed result would be
    // released at the end of the statement.
    const PhoneJobLock held = PhoneJobLock::take(PhoneJobLock::defaultDir(), kUdid, kBusy, kind);
    // Printed after take() has returned, so whoever reads it knows that the lock is held. The
    // flush is needed because output to a pipe is buffered and this process never reaches a normal
    // exit.
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    // pause() returns after a handled signal, hence the loop.
    for (;;)
        ::pause();
}

TEST(PhoneJobLockAcrossProcesses, WindowsWithDifferentTemporaryFoldersShareOneLockPerPhone)
{
    for (const bool runtimeSet : {true, false}) {
        SCOPED_TRACE(runtimeSet ? "runtime folder" : "cache home");
        Session s;
        if (!runtimeSet)
            s.env.unset("XDG_RUNTIME_DIR");
        // The child's session travels in the separate LUMARET_LOCK_TEST_ variables, and the child
        // itself moves the values to the real names.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(kRuntimeVariable), runtimeSet ? s.runtime : QString());
        env.insert(QLatin1String(kCacheVariable), s.cache);
        env.insert(QLatin1String(kTmpVariable), makeFolder(s.place.path(QStringLiteral("tmp-b")), 0700));
        // A different kind in each round, so that holder() cannot pass by giving one fixed answer.
        const PhoneJobKind kind = runtimeSet ? PhoneJobKind::Restore : PhoneJobKind::Backup;
        env.insert(QLatin1String(kKindVariable), QString::number(int(kind)));
        QProcess other;
        ASSERT_TRUE(startOtherWindow(other, env, QStringLiteral("PhoneJobLockAcrossProcesses.DISABLED_OtherWindowHoldsThePhone")))
            << other.readAllStandardError().constData();

        // This window, with its own TMPDIR, finds the phone busy; another phone is free.
        EXPECT_EQ(PhoneJobLock::defaultDir(), runtimeSet ? s.runtimeLocks() : s.cacheLocks());
        // Which job holds it is told without taking anything.
        EXPECT_EQ(PhoneJobLock::holder(PhoneJobLock::defaultDir(), kUdid), kind);
        EXPECT_THROW(PhoneJobLock::take(PhoneJobLock::defaultDir(), kUdid, kBusy), PhoneBusyError);
        // The refused take() must not have overwritten the kind recorded by the window that holds
        // the lock.
        EXPECT_EQ(PhoneJobLock::holder(PhoneJobLock::defaultDir(), kUdid), kind);
        EXPECT_NO_THROW(PhoneJobLock::take(PhoneJobLock::defaultDir(), QStringLiteral("other phone"), kBusy));

        // The other window dies holding the lock: the kernel lets it go.
        other.kill();
        // kill() just sends the signal. The lock is sure to be free once the process has ended, so
        // the checks below have to wait for that.
        ASSERT_TRUE(other.waitForFinished(30000));
        EXPECT_EQ(PhoneJobLock::holder(PhoneJobLock::defaultDir(), kUdid), std::nullopt);
        EXPECT_NO_THROW(PhoneJobLock::take(PhoneJobLock::defaultDir(), kUdid, kBusy));
    }
}

TEST(PhoneJobLock, TheHolderIsToldByKindAndAskingNeverTakesTheLock)
{
    TempDir place;
    const QString dir = place.path(QStringLiteral("locks"));
    EXPECT_EQ(PhoneJobLock::holder(dir, kUdid), std::nullopt) << "no lock file yet";
    for (const PhoneJobKind kind : {PhoneJobKind::Backup, PhoneJobKind::Restore,
                                    PhoneJobKind::Encryption, PhoneJobKind::Removal}) {
        SCOPED_TRACE(int(kind));
        {
            // The inner scope ends the lock: after it, the same question must give nullopt again.
            const PhoneJobLock held = PhoneJobLock::take(dir, kUdid, kBusy, kind);
            EXPECT_EQ(PhoneJobLock::holder(dir, kUdid), kind) << "a lock of this process counts";
            EXPECT_EQ(PhoneJobLock::holder(dir, QStringLiteral("other phone")), std::nullopt);
            // A second job of another kind is refused, and leaves the first one's kind alone.
            EXPECT_THROW(PhoneJobLock::take(dir, kUdid, kBusy, kind == PhoneJobKind::Backup
                                                                   ? PhoneJobKind::Restore
                                                                   : PhoneJobKind::Backup),
                         PhoneBusyError);
            EXPECT_EQ(PhoneJobLock::holder(dir, kUdid), kind);
        }
        EXPECT_EQ(PhoneJobLock::holder(dir, kUdid), std::nullopt);
    }

    // Jobs start while another thread asks without pause: not one of them is refused.
    std::atomic<bool> stop{false};
    // Shows at the end that the other thread really asked something; without it the test could
    // pass with no contention at all.
    std::atomic<int> asked{0};
    std::thread asker([&] {
        while (!stop.load()) {
            PhoneJobLock::holder(dir, kUdid);
            ++asked;
        }
    });
    int refused = 0;
    QElapsedTimer clock;
    clock.start();
    // Stops after 2000 locks or 1.5 s, whichever comes first, so that a slow machine does not hold
    // up the suite.
    for (int i = 0; i < 2000 && clock.elapsed() < 1500; ++i) {
        try {
            // Released at the end of each turn, so each take() meets a free lock. If holder() took
            // the lock even for a moment, some of these would be refused.
            const PhoneJobLock held = PhoneJobLock::take(dir, kUdid, kBusy);
        } catch (const PhoneBusyError &) {
            ++refused;
        }
    }
    // Must be set before join(), which would otherwise wait for a loop that never ends.
    stop = true;
    asker.join();
    EXPECT_GT(asked.load(), 0);
    EXPECT_EQ(refused, 0);
}

TEST(PhoneJobLock, OnlyAFolderOfTheUsersOwnHoldsTheLocksAndNothingElseIsFollowed)
{
    // `spoil` changes a fresh session before defaultDir() is asked. `runtimeUsed` tells which
    // place must then be chosen: the runtime folder if true, the cache home if false.
    struct Case {
        const char *name;
        std::function<void(Session &)> spoil;
        bool runtimeUsed;
    };
    QList<Case> cases = {
        {"the session's runtime folder", [](Session &) {}, true},
        {"a runtime folder open to others",
         [](Session &s) { ::chmod(QFile::encodeName(s.runtime).constData(), 0755); }, false},
        {"a runtime folder that is a link",
         [](Session &s) {
             // The link leads to a folder with the right owner and mode 0700, so being a link is
             // the one thing wrong with it.
             const QString linked = s.place.path(QStringLiteral("linked-run"));
             ASSERT_TRUE(plantLink(s.elsewhere, linked));
             s.env.set("XDG_RUNTIME_DIR", linked);
         },
         false},
        {"a relative runtime folder", [](Session &s) { s.env.set("XDG_RUNTIME_DIR", QStringLiteral("run")); }, false},
        {"Lumaret's runtime folder is a link",
         [](Session &s) { ASSERT_TRUE(plantLink(s.elsewhere, s.runtime + QStringLiteral("/Lumaret"))); }, false},
        {"the lock folder is a link",
         [](Session &s) {
             // The parent is made properly, so that the lock folder alone gives the reason to fall
             // back.
             makeFolder(s.runtime + QStringLiteral("/Lumaret"), 0700);
             ASSERT_TRUE(plantLink(s.elsewhere, s.runtimeLocks()));
         },
         false},
        {"the lock folder is open to others",
         [](Session &s) { makeFolder(s.runtimeLocks(), 0777); }, false},
    };
    // Another user's folders can only be made by root.
    if (::geteuid() == 0) {
        // Root can write to these folders whatever their owner, so no permission error would send
        // the lock to the cache home; the owner has to be looked at.
        cases += {
            {"another user's runtime folder",
             [](Session &s) { ASSERT_EQ(::chown(QFile::encodeName(s.runtime).constData(), 4242, 4242), 0); },
             false},
            {"a lock folder made by another user",
             [](Session &s) {
                 // Mode 0700 is right, which leaves the owner as the only thing wrong.
                 makeFolder(s.runtimeLocks(), 0700);
                 ASSERT_EQ(::chown(QFile::encodeName(s.runtimeLocks()).constData(), 4242, 4242), 0);
             },
             false},
        };
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        c.spoil(s);
        const QString dir = PhoneJobLock::defaultDir();
        EXPECT_EQ(dir, c.runtimeUsed ? s.runtimeLocks() : s.cacheLocks());
        // Blocks nothing: the lock is taken, and held.
        {
            const PhoneJobLock held = PhoneJobLock::take(dir, kUdid, kBusy);
            // The folder is asked for again while the lock is held: if the answer changed, a
            // second job would find a free lock elsewhere.
            EXPECT_THROW(PhoneJobLock::take(PhoneJobLock::defaultDir(), kUdid, kBusy), PhoneBusyError);
        }
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(dir).constData(), &st), 0);
        // The mask drops the file-type bits; 0700 lets nobody but the owner in.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_TRUE(entries(s.elsewhere).isEmpty()) << "a link was followed";
    }
}

TEST(PhoneJobLock, AFolderOthersMadeInTheSharedTemporaryFolderBlocksNothing)
{
    struct Case {
        const char *name;
        std::function<void(const QString &planted, const QString &elsewhere)> plant;
    };
    QList<Case> cases = {
        {"a link", [](const QString &planted, const QString &elsewhere) { ASSERT_TRUE(plantLink(elsewhere, planted)); }},
        {"a folder open to all", [](const QString &planted, const QString &) { makeFolder(planted, 0777); }},
    };
    if (::geteuid() == 0) {
        cases.append({"another user's folder", [](const QString &planted, const QString &) {
                          makeFolder(planted, 0700);
                          ASSERT_EQ(::chown(QFile::encodeName(planted).constData(), 4242, 4242), 0);
                      }});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        // Sticky and writable by everyone, like the usual /tmp: any user may create names in it.
        const QString shared = makeFolder(s.place.path(QStringLiteral("shared-tmp")), 01777);
        s.env.set("TMPDIR", shared);
        // For user id 1000 this is shared-tmp/lumaret-1000. The session's runtime folder stays
        // good, so the lock must succeed without touching the planted name.
        const QString planted = shared + QStringLiteral("/lumaret-") + QString::number(::getuid());
        c.plant(planted, s.elsewhere);
        EXPECT_NO_THROW(PhoneJobLock::take(PhoneJobLock::defaultDir(), kUdid, kBusy));
        EXPECT_TRUE(entries(s.elsewhere).isEmpty()) << "a link was followed";
        // isDir() follows links, so the second condition is needed to leave out the link case,
        // whose target was checked just above.
        if (QFileInfo(planted).isDir() && !QFileInfo(planted).isSymLink()) {
            EXPECT_TRUE(entries(planted).isEmpty()) << "something was put in another's folder";
        }
    }
}

TEST(PhoneJobLock, ALockFolderOrFileThatIsNotTheUsersOwnIsRefusedNeverFollowed)
{
    // A spoiled runtime folder leaves the cache home to fall back on. Here the folder is either
    // asked for directly or is the last choice left, so take() has to fail.
    struct Case {
        const char *name;
        std::function<QString(Session &)> dir;  // the lock folder asked for, spoiled
    };
    const Case cases[] = {
        {"a lock folder that is a link",
         [](Session &s) {
             const QString dir = s.place.path(QStringLiteral("locks"));
             // EXPECT, because ASSERT leaves with a plain return and so cannot stand in a lambda
             // that returns the path.
             EXPECT_TRUE(plantLink(s.elsewhere, dir));
             return dir;
         }},
        {"a lock folder open to others",
         [](Session &s) { return makeFolder(s.place.path(QStringLiteral("locks")), 0755); }},
        {"a lock file that is a link",
         [](Session &s) {
             const QString dir = makeFolder(s.place.path(QStringLiteral("locks")), 0700);
             // The target does not exist. Opening the lock file through the link with creation
             // allowed would make new.lock in `elsewhere`, where the last check would find it.
             EXPECT_TRUE(plantLink(s.elsewhere + QStringLiteral("/new.lock"), PhoneJobLock::path(dir, kUdid)));
             return dir;
         }},
        {"a lock file that is a pipe",
         [](Session &s) {
             const QString dir = makeFolder(s.place.path(QStringLiteral("locks")), 0700);
             // A plain open of a pipe for reading or for writing waits for the other end, so this
             // case also shows that take() gives an error instead of hanging.
             EXPECT_EQ(::mkfifo(QFile::encodeName(PhoneJobLock::path(dir, kUdid)).constData(), 0600), 0);
             return dir;
         }},
        {"no runtime folder, and the cache home's Lumaret folder a link",
         [](Session &s) {
             // Both choices are ruled out here. The empty text returned tells the loop to use
             // defaultDir(), which it asks after these changes are made.
             s.env.unset("XDG_RUNTIME_DIR");
             makeFolder(s.cache, 0700);
             EXPECT_TRUE(plantLink(s.elsewhere, s.cache + QStringLiteral("/Lumaret")));
             return QString();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        const QString dir = c.dir(s);
        EXPECT_THROW(PhoneJobLock::take(dir.isEmpty() ? PhoneJobLock::defaultDir() : dir, kUdid, kBusy),
                     FileSystemError);
        EXPECT_TRUE(entries(s.elsewhere).isEmpty()) << "a link was followed";
    }
}

}  // namespace phone_lock_test
