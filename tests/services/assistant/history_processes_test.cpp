/*
 * Checks that two processes adding to one history at the same time lose nothing, and that an
 * unreadable history is set aside and reported once. The first test starts its own test binary
 * twice, with the writer's name in an environment variable, and counts the entries after both
 * children have ended. The second stays in one process, with a backup name of its own.
 */
#include "history_test_support.h"

#include "services/assistant/ai_history.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

namespace lumaret::test {
namespace {

const QString kSharedBackup = QStringLiteral("/library/backup/00008030-SHARED");
// Must not exceed 60, since the index fills the minutes of the time: 39 gives 14:39.
constexpr int kEntriesPerProcess = 40;

// Run only as a child of the test below (it is disabled in ordinary runs): adds
// kEntriesPerProcess answers named after LUMARET_HISTORY_WRITER, one save each.
TEST(HistoryAcrossProcesses, DISABLED_Writer)
{
    const QString writer = qEnvironmentVariable("LUMARET_HISTORY_WRITER");
    // Stops a run that was not started by the parent test before it writes anything.
    ASSERT_FALSE(writer.isEmpty());
    for (int i = 0; i < kEntriesPerProcess; ++i) {
        const QString at = QStringLiteral("2024-03-05T14:%1:00.000").arg(i, 2, 10, QLatin1Char('0'));
        // Waiting after each add makes 40 separate read-change-replace rounds, which gives the
        // other process many chances to collide.
        await(AiHistory::add(kSharedBackup, makeEntry(writer + QString::number(i), at)));
    }
}

TEST(HistoryAcrossProcesses, TwoProgramsAddingAtOnceKeepEveryAnswer)
{
    ScopedDataHome data;
    // A history of some size, so that each read-change-replace takes a while.
    QList<AiHistoryEntry> earlier;
    for (int i = 0; i < 2000; ++i)
        earlier.append(makeEntry(QStringLiteral("earlier") + QString::number(i), QStringLiteral("2023-01-01T10:00:00.000")));
    await(AiHistory::_save(kSharedBackup, earlier));

    QList<QProcess *> writers;
    for (const char *name : {"first-", "second-"}) {
        auto *p = new QProcess;
        // Copied after the data home is set up, so that the children work on the same history as
        // this process.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LUMARET_HISTORY_WRITER"), QLatin1String(name));
        p->setProcessEnvironment(env);
        // A failed check in a child shows in this test's own output.
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        // The filter alone does not run a test whose name starts with DISABLED_, so both arguments
        // are needed.
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_also_run_disabled_tests"),
                  QStringLiteral("--gtest_filter=HistoryAcrossProcesses.DISABLED_Writer")});
        writers.append(p);
    }
    for (QProcess *p : writers) {
        ASSERT_TRUE(p->waitForFinished(120000));
        EXPECT_EQ(p->exitCode(), 0);
        delete p;
    }
    const QList<AiHistoryEntry> all = await(AiHistory::load(kSharedBackup));
    // Expects 2080. A process that replaced the file from an outdated copy would leave fewer.
    EXPECT_EQ(all.size(), 2000 + 2 * kEntriesPerProcess) << "no process lost another's answers";
}

}  // namespace
}  // namespace lumaret::test

namespace lumaret::test {
namespace {

TEST(HistoryRead, AnUnreadableHistoryIsKeptAsideAtOnceAndNamed)
{
    ScopedDataHome data;
    const QString backup = QStringLiteral("/library/backup/00008030-UNREAD");
    const QString file = AiHistory::_file(backup);
    EXPECT_EQ(await(AiHistory::read(backup)).keptAside, QString()) << "no file is no problem";

    await(AiHistory::add(backup, makeEntry(QStringLiteral("kept"), QStringLiteral("2024-03-05T14:07:09.000"))));
    EXPECT_EQ(await(AiHistory::read(backup)).entries.size(), 1);

    // The length is given because the text starts with a zero byte, where the constructor without
    // a length would stop.
    const QByteArray garbage("\x00\x01 not json", 12);
    writeAll(file, garbage);
    const AiHistory::Read first = await(AiHistory::read(backup));
    EXPECT_TRUE(first.entries.isEmpty());
    EXPECT_EQ(first.keptAside, file + QStringLiteral(".unreadable"));
    EXPECT_EQ(readAll(first.keptAside), garbage) << "never dropped";
    // The first read moved the file away, so this one finds no file.
    EXPECT_EQ(await(AiHistory::read(backup)).keptAside, QString()) << "told once";

    writeAll(file, "still not json");
    EXPECT_EQ(await(AiHistory::read(backup)).keptAside, file + QStringLiteral(".unreadable-2"));
    EXPECT_EQ(readAll(first.keptAside), garbage);
}

}  // namespace
}  // namespace lumaret::test
