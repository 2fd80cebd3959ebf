// Windows of the real program reading an encrypted backup side by side: each keeps its decrypted
// copies to itself while it runs, whatever other windows start, and nothing of them remains once
// it has ended, by a signal too; the copies of a window that was killed go at the next start.
#include "support/fixture_backup.h"
#include "support/program_run.h"
#include "support/sample_backup.h"
#include "support/temp_home.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

#include <unistd.h>

namespace lumaret::test {
namespace {

class WindowCopies : public ::testing::Test {
protected:
    void SetUp() override
    {
        EncryptionOptions options;
        options.password = QStringLiteral("letmein");
        FixtureBackup locked(home.path(QStringLiteral("library/backup/00008150-LOCKED")), options);
        locked.writeInfo(QStringLiteral("Ben's iPhone"), QStringLiteral("17.4"),
                         QStringLiteral("2024-05-01T10:00:00Z"));
        locked.writeManifestPlist(true);
        writeSampleBackup(locked, tinySampleSize());
    }

    // A window on the library; reading: one that opens the encrypted backup in its report and
    // stays open far longer than any test waits.
    QProcessEnvironment environment(bool reading) const
    {
        QProcessEnvironment env = sandboxedProgramEnvironment(home);
        env.insert(QStringLiteral("ZQ_SNAPSHOT"), home.path(QStringLiteral("shot.png")));
        env.insert(QStringLiteral("ZQ_DIR"), home.path(QStringLiteral("library")));
        env.insert(QStringLiteral("ZQ_LANG"), QStringLiteral("en"));
        env.insert(QStringLiteral("ZQ_PAGE"), reading ? QStringLiteral("report") : QStringLiteral("library"));
        env.insert(QStringLiteral("ZQ_WAIT"), reading ? QStringLiteral("300") : QStringLiteral("1"));
        if (reading)
            env.insert(QStringLiteral("ZQ_PASSWORD"), QStringLiteral("letmein"));
        return env;
    }

    QString cacheRoot() const
    {
        return home.path(QStringLiteral("tmp/lumaret-%1/lumaret_dec").arg(::getuid()));
    }

    // Every decrypted copy, by its path below the cache root; with parts, the files still being
    // written too.
    QStringList copies(bool parts = false) const
    {
        QStringList paths;
        QDirIterator files(cacheRoot(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = QDir(cacheRoot()).relativeFilePath(files.next());
            if (parts || !QFileInfo(path).fileName().contains(QStringLiteral(".part")))
                paths.append(path);
        }
        paths.sort();
        return paths;
    }

    QStringList cacheEntries() const
    {
        return QDir(cacheRoot()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                           QDir::System);
    }

    // Starts a reading window and waits until it has decrypted the catalogue and some of the
    // phone's databases.
    void startReading(QProcess &window)
    {
        window.setProcessEnvironment(environment(true));
        window.start(QStringLiteral(LUMARET_BINARY), {});
        ASSERT_TRUE(window.waitForStarted(5000));
        const auto decrypted = [&] {
            const QStringList now = copies();
            return now.size() >= 3 &&
                   std::any_of(now.begin(), now.end(), [](const QString &p) { return p.endsWith(u"/Manifest.db"); });
        };
        ASSERT_TRUE(QTest::qWaitFor(decrypted, 60000))
            << copies().join(u',').toStdString() << window.readAllStandardError().constData();
    }

    TempDir home;
};

TEST_F(WindowCopies, AnotherWindowsStartLeavesThemAndAKilledWindowsGoAtTheNextStart)
{
    QProcess first;
    startReading(first);
    const QStringList before = copies();

    const ProgramRun second = runProgram(QStringLiteral(LUMARET_BINARY), environment(false));
    EXPECT_EQ(second.exitCode, 0) << second.standardError.constData();
    // The first window's copies are all still there (it may have made more meanwhile).
    const QStringList after = copies();
    for (const QString &copy : before)
        EXPECT_TRUE(after.contains(copy)) << copy.toStdString();
    ASSERT_EQ(first.state(), QProcess::Running);

    // Killed, it can remove nothing; the next start does.
    first.kill();
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_FALSE(copies(true).isEmpty());
    const ProgramRun third = runProgram(QStringLiteral(LUMARET_BINARY), environment(false));
    EXPECT_EQ(third.exitCode, 0) << third.standardError.constData();
    EXPECT_EQ(cacheEntries(), QStringList());
}

// A logout's SIGTERM, a closed terminal's SIGHUP and Ctrl+C end the window as a quit does: it
// removes its copies before it dies of the signal.
TEST_F(WindowCopies, EndingSignalsRemoveThem)
{
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        QProcess window;
        startReading(window);
        QElapsedTimer clock;
        clock.start();
        ASSERT_EQ(::kill(pid_t(window.processId()), sig), 0);
        ASSERT_TRUE(window.waitForFinished(20000));
        EXPECT_LT(clock.elapsed(), 10000);
        EXPECT_EQ(window.exitStatus(), QProcess::CrashExit) << "it dies of the signal";
        EXPECT_EQ(cacheEntries(), QStringList()) << copies(true).join(u',').toStdString();
    }
}

}  // namespace
}  // namespace lumaret::test
