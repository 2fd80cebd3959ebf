/*
 * Runs real shell scripts as tools through SystemProcessRunner, on pipes and on a terminal, and
 * checks that no process of a run outlives it, whether the tool ends, a limit passes, a cancel
 * arrives or the program itself dies. The scripts write their pids into files in the fixture's
 * temp folder; the tests read those files and watch the pids disappear. Cases of one test share
 * these files, so each loop removes them before its next script starts. For the program's own
 * death the test executable starts itself again, with an environment variable that turns it into
 * the holder of one tool.
 */
#include "device_fixture.h"

#include "services/device/child_groups.h"
#include "services/device/process_runner.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <csignal>
#include <cstring>
#include <thread>

#include <unistd.h>

using namespace lumaret;
using namespace lumaret::test;
using namespace std::chrono_literals;

namespace {

constexpr char kHoldVariable[] = "LUMARET_TEST_HOLD_TOOL";

// This executable started with a tool's path in kHoldVariable stands for the program: it ends its
// tools with itself as main() does and runs the tool on a terminal as a backup does, until a
// signal ends it. It never reaches the tests.
const bool g_holdsTool = [] {
    // An initialiser at namespace scope runs before main(), so the second copy takes this path
    // before any test can start. A normal test run has no such variable and goes on at once.
    const QByteArray tool = qgetenv(kHoldVariable);
    if (tool.isEmpty())
        return false;
    // Has to come before the run: the test sends its signal as soon as the tool's pid files can be
    // read.
    ChildGroups::endWithProcess();
    ProcessRequest request;
    request.program = QFile::decodeName(tool);
    request.environment = QProcessEnvironment::systemEnvironment();
    // Far above the 5 s the test gives the program to die in, so an end seen there comes from the
    // signal and not from this limit.
    request.timeout = 60s;
    SystemProcessRunner().runInTerminal(request, [](const QByteArray &) {});
    // Reached when the tool ends by itself or the limit passes. _exit() skips static destructors
    // and atexit handlers and keeps the copy from going on into main().
    _exit(0);
}();

class ChildGroupsTest : public DeviceFixture {
protected:
    // The scripts write this file last, so a test that can read it knows that the helpers' pid
    // files are complete too.
    QString toolPid = temp.path(QStringLiteral("tool.pid"));
    QString childPid = temp.path(QStringLiteral("child.pid"));
    // Pid of the helper started with setsid. A script's shell has no job control, so its
    // background child leads no group; setsid then becomes the sleep without forking, and $! names
    // the sleep itself.
    QString escapedPid = temp.path(QStringLiteral("escaped.pid"));

    // A tool that starts a helper of its own (which holds its output open), writes both pids and
    // hangs. With ignoreTerm both ignore SIGTERM, as a tool stuck in a transfer may.
    // With escapes, it also starts a helper in a session of its own first.
    QString hangingTool(bool ignoreTerm, bool escapes = false) const
    {
        // The trap stands before the helpers start because an ignored signal is inherited through
        // fork and exec; set later, it would hold for the shell alone. The arg() call with several
        // strings fills all places in one pass, so a percent sign in a path is not taken for
        // another place.
        const QString script =
            QStringLiteral("#!/bin/bash\n%1%4sleep 120 & echo $! > '%2'\necho $$ > '%3'\n"
                           "while :; do sleep 0.05; done\n")
                .arg(ignoreTerm ? QStringLiteral("trap '' TERM\n") : QString(), childPid, toolPid,
                     escapes ? QStringLiteral("setsid sleep 120 & echo $! > '%1'\n").arg(escapedPid)
                             : QString());
        return writeScript(QStringLiteral("hanging"), script);
    }

    QString writeScript(const QString &name, const QString &text) const
    {
        const QString path = temp.write(QStringLiteral("bin/") + name, text.toUtf8());
        // A newly written file has no execute right, and the start of the script would fail
        // without it.
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
        return path;
    }

    ProcessRequest request(const QString &program) const
    {
        ProcessRequest r;
        r.program = program;
        // The scripts find sleep and setsid through the inherited PATH.
        r.environment = QProcessEnvironment::systemEnvironment();
        return r;
    }

    // Takes the pids from the files and not from a run's result, so it serves runs of this process
    // and of the second copy alike. A failing ASSERT leaves only this function; the calling test
    // goes on.
    void expectToolAndHelperEnd(int timeoutMs) const
    {
        const pid_t tool = waitForPidFile(toolPid);
        const pid_t child = waitForPidFile(childPid);
        ASSERT_GT(tool, 0);
        ASSERT_GT(child, 0);
        EXPECT_TRUE(processEnds(tool, timeoutMs)) << "the tool lives on";
        EXPECT_TRUE(processEnds(child, timeoutMs)) << "the tool's helper lives on";
    }
};

// Where SIGTERM is ignored, the run lasts about 250 ms up to the limit plus 150 ms of grace, and
// can then be ended only by a signal that cannot be ignored.
TEST_F(ChildGroupsTest, ATimeLimitEndsTheWholeGroupOfEitherRun)
{
    struct Case {
        const char *name;
        bool terminal;
        bool ignoreTerm;
    };
    const Case cases[] = {{"pipes, tool and helper ignore SIGTERM", false, true},
                          {"terminal, tool obeys SIGTERM", true, false},
                          {"terminal, tool and helper ignore SIGTERM", true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Files left by the case before would name processes already gone, and the end checks
        // would pass without looking at this run.
        QFile::remove(toolPid);
        QFile::remove(childPid);
        ProcessRequest r = request(hangingTool(c.ignoreTerm));
        r.timeout = 250ms;
        r.termGrace = 150ms;
        const ProcessResult result =
            c.terminal ? SystemProcessRunner().runInTerminal(r, [](const QByteArray &) {})
                       : SystemProcessRunner().run(r);
        EXPECT_TRUE(result.timedOut);
        EXPECT_FALSE(result.cancelled);
        // A tool ended by the limit reports -1, also in the case where it obeys SIGTERM.
        EXPECT_EQ(result.exitCode, -1);
        expectToolAndHelperEnd(1000);
        EXPECT_EQ(ChildGroups::count(), 0) << "a finished run's group stays listed";
    }
}

TEST_F(ChildGroupsTest, PipedRunsKeepTheirOutputAndLeaveNothingBehind)
{
    struct Case {
        const char *name;
        QString body;
        bool merge;
        int exitCode;
        QByteArray out;
        QByteArray err;
    };
    // The helper keeps both streams open after the tool has ended: the tool's end ends the run.
    const QString helper = QStringLiteral("sleep 120 & echo $! > '%1'\n").arg(childPid);
    // Merged, both lines share one stream, so their order is kept and standardError stays empty.
    // The shell that kills itself has written "out" before, and that output must survive although
    // the exit code is -1.
    const Case cases[] = {
        {"streams apart", helper + "echo out; echo err >&2; exit 3\n", false, 3, "out\n", "err\n"},
        {"streams merged", helper + "echo out; echo err >&2\n", true, 0, "out\nerr\n", ""},
        {"killed by a signal", helper + "echo out; kill -9 $$\n", false, -1, "out\n", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(childPid);
        ProcessRequest r = request(writeScript(QStringLiteral("tool"), "#!/bin/bash\n" + c.body));
        r.mergeOutput = c.merge;
        const ProcessResult result = SystemProcessRunner().run(r);
        EXPECT_TRUE(result.started);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.standardOutput, c.out);
        EXPECT_EQ(result.standardError, c.err);
        EXPECT_FALSE(result.timedOut || result.cancelled);
        const pid_t child = waitForPidFile(childPid);
        ASSERT_GT(child, 0);
        EXPECT_TRUE(processEnds(child)) << "the helper outlived its tool";
    }

    // A program that does not exist gives a result with a reason in startError, not an exception,
    // and must leave no group listed.
    const ProcessResult missing = SystemProcessRunner().run(request(temp.path(QStringLiteral("none"))));
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(missing.startError.isEmpty());
    EXPECT_EQ(ChildGroups::count(), 0);
}

// The start blocks every signal of the calling thread while the tool borrows its memory: the tool
// must still get none blocked, and the caller its own mask back.
TEST_F(ChildGroupsTest, AToolStartsWithNoSignalBlockedAndTheCallerKeepsItsMask)
{
    sigset_t mine;
    sigset_t before;
    sigemptyset(&mine);
    // One blocked signal tells the two mistakes apart: a mask merely cleared after the start loses
    // SIGUSR2, a mask left full still blocks the others.
    sigaddset(&mine, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &mine, &before);
    ProcessRequest r = request(QStringLiteral("grep"));
    // grep reads its own status here. SigBlk is a hex number with one bit per signal, so with
    // SIGUSR2 as signal 12 an inherited block would show as 0000000000000800.
    r.arguments = {QStringLiteral("^SigBlk:"), QStringLiteral("/proc/self/status")};
    const ProcessResult result = SystemProcessRunner().run(r);
    sigset_t after;
    // Fetches the mask the run left and puts the original back in one call, so later tests start
    // with the mask they expect.
    pthread_sigmask(SIG_SETMASK, &before, &after);
    EXPECT_EQ(result.exitCode, 0) << result.startError.toStdString();
    // The kernel puts a tab after the colon; simplified() turns it into one space and drops the
    // line break.
    EXPECT_EQ(result.standardOutput.simplified(), QByteArrayLiteral("SigBlk: 0000000000000000"));
    // Compared with the mask from before and not with "unblocked", as the test run itself may have
    // been started with signals blocked.
    for (int sig : {SIGUSR2, SIGUSR1, SIGTERM, SIGCHLD, SIGINT})
        EXPECT_EQ(sigismember(&after, sig) == 1, sig == SIGUSR2 || sigismember(&before, sig) == 1) << sig;
}

TEST_F(ChildGroupsTest, CancellingEndsAGroupThatIgnoresSigterm)
{
    ProcessRequest r = request(hangingTool(true));
    r.termGrace = 150ms;
    // The thread cancels its own copy of the flag, so the test relies on copies sharing one state.
    std::thread canceller([this, cancel = r.cancel] {
        // Once the pid is there the trap is set and the helper runs; an earlier cancel could meet
        // a shell that does not yet ignore SIGTERM.
        waitForPidFile(toolPid);
        cancel.cancel();
    });
    const ProcessResult result = SystemProcessRunner().run(r);
    canceller.join();
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.timedOut);
    expectToolAndHelperEnd(1000);
}

// Every live process whose environment holds the entry (a zombie's environment reads empty).
QList<pid_t> holdersOf(const QByteArray &entry)
{
    QList<pid_t> found;
    const QStringList names = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        bool number = false;
        // Names such as "self" or "sys" do not convert and are passed over.
        const pid_t pid = pid_t(name.toInt(&number));
        if (!number)
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        // Entries are separated by zero bytes. Comparing whole entries keeps a mark ending in 12
        // from matching one ending in 123. A process that has gone or may not be read fails to
        // open and is skipped.
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(entry))
            found << pid;
    }
    return found;
}

// A tool may start a helper that leaves its group: one that makes itself a session leader while
// the tool lives, and one that does so and whose parent ends at once (it then belongs to no one of
// the run). Neither survives the run, however it ends.
TEST_F(ChildGroupsTest, WhatLeavesTheToolsGroupEndsWithTheRun)
{
    struct Case {
        const char *name;
        bool terminal;
        enum { Cancel, TimeLimit, ToolEnds } end;
    };
    const Case cases[] = {
        {"pipes, cancel", false, Case::Cancel},
        {"pipes, time limit", false, Case::TimeLimit},
        {"pipes, the tool ends", false, Case::ToolEnds},
        {"terminal, cancel", true, Case::Cancel},
        {"terminal, time limit", true, Case::TimeLimit},
        {"terminal, the tool ends", true, Case::ToolEnds},
    };
    const QString &escaped = escapedPid;
    const QString orphan = temp.path(QStringLiteral("orphan.pid"));
    const QString mark = temp.path(QStringLiteral("mark"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString &file : {toolPid, escaped, orphan, mark})
            QFile::remove(file);
        // The second helper starts in a subshell that ends after writing the pid. The tool waits
        // for that subshell, so the helper has lost its parent before the tool's pid appears. The
        // tool also writes down its own LUMARET_RUN, which tells the test what to search for.
        const QString script =
            QStringLiteral("#!/bin/bash\nsetsid sleep 600 & echo $! > '%1'\n"
                           "( setsid sleep 600 & echo $! > '%2' ) & wait $!\n"
                           "echo \"LUMARET_RUN=$LUMARET_RUN\" > '%3'\necho $$ > '%4'\n%5")
                .arg(escaped, orphan, mark, toolPid,
                     c.end == Case::ToolEnds ? QStringLiteral("exit 0\n")
                                             : QStringLiteral("while :; do sleep 0.05; done\n"));
        ProcessRequest r = request(writeScript(QStringLiteral("escaping"), script));
        r.termGrace = 150ms;
        // The limit must leave the script time to write all four files, since the checks below
        // need them.
        if (c.end == Case::TimeLimit)
            r.timeout = 2500ms;
        std::thread canceller;
        if (c.end == Case::Cancel) {
            canceller = std::thread([this, cancel = r.cancel] {
                waitForPidFile(toolPid);
                cancel.cancel();
            });
        }
        const ProcessResult result = c.terminal ? SystemProcessRunner().runInTerminal(r, [](const QByteArray &) {})
                                                : SystemProcessRunner().run(r);
        // Only the cancel cases start the thread, and join() on an empty one would throw.
        if (canceller.joinable())
            canceller.join();
        EXPECT_EQ(result.cancelled, c.end == Case::Cancel);
        EXPECT_EQ(result.timedOut, c.end == Case::TimeLimit);
        EXPECT_EQ(result.exitCode, c.end == Case::ToolEnds ? 0 : -1);
        // The run is over, so a pid that is not in its file by now will not come.
        const pid_t session = waitForPidFile(escaped, 0);
        const pid_t parentless = waitForPidFile(orphan, 0);
        ASSERT_GT(session, 0);
        ASSERT_GT(parentless, 0);
        EXPECT_TRUE(processEnds(session)) << "the helper in a session of its own lives on";
        EXPECT_TRUE(processEnds(parentless)) << "the helper whose parent ended lives on";
        QFile markFile(mark);
        ASSERT_TRUE(markFile.open(QIODevice::ReadOnly));
        const QByteArray entry = markFile.readAll().trimmed();
        // Without a value the line would be the bare 12 characters "LUMARET_RUN=", and the search
        // below could find nothing and pass for no reason.
        ASSERT_TRUE(entry.size() > qsizetype(strlen("LUMARET_RUN="))) << "the tool has no mark";
        EXPECT_EQ(holdersOf(entry), QList<pid_t>{}) << "a process of the run lives on";
        EXPECT_EQ(ChildGroups::count(), 0);
    }
}

TEST_F(ChildGroupsTest, ToolsEndWithTheProgramWhateverSignalEndsIt)
{
    struct Case {
        const char *name;
        int signal;
    };
    const Case cases[] = {{"SIGTERM", SIGTERM}, {"SIGKILL", SIGKILL}, {"SIGINT", SIGINT}};
    const QString tool = hangingTool(false, true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(toolPid);
        QFile::remove(childPid);
        QFile::remove(escapedPid);
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kHoldVariable), tool);
        program.setProcessEnvironment(env);
        program.start(QCoreApplication::applicationFilePath(), {});
        ASSERT_TRUE(program.waitForStarted(5000));
        ASSERT_GT(waitForPidFile(childPid), 0);
        ASSERT_GT(waitForPidFile(toolPid), 0);
        // Goes to the program alone, not to its tools; they must end as a consequence.
        kill(pid_t(program.processId()), c.signal);
        ASSERT_TRUE(program.waitForFinished(5000));
        // Qt reports CrashExit for a process ended by a signal; a handler that called exit() would
        // give NormalExit.
        EXPECT_EQ(program.exitStatus(), QProcess::CrashExit) << "it dies of the signal, as before";
        expectToolAndHelperEnd(5000);
        // What left the tool's group is found only by a program that still runs: after SIGKILL
        // nothing of ours runs to end it.
        const pid_t escaped = waitForPidFile(escapedPid);
        ASSERT_GT(escaped, 0);
        // Ends the helper that is expected to survive here, or its sleep would go on for up to 120
        // s after the test.
        if (c.signal == SIGKILL)
            kill(escaped, SIGKILL);
        else
            EXPECT_TRUE(processEnds(escaped, 5000)) << "the helper in a session of its own lives on";
    }
}

}  // namespace
