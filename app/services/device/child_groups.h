#pragma once

#include "services/device/cancel_flag.h"

#include <QDeadlineTimer>

#include <sys/types.h>

namespace lumaret {

struct ProcessRequest;
struct ProcessResult;

// Every program Lumaret starts leads a process group of its own, so that whatever it starts in
// turn can be ended with it. The groups alive now are listed here, in fixed slots that a signal
// handler may read, so that however this process ends (quit, SIGTERM, a crash) they end too.
class ChildGroups final {
public:
    // Lists / forgets the group led by `leader`. Any thread.
    static void add(pid_t leader);
    static void remove(pid_t leader);
    // The groups listed now, for tests.
    static int count();

    // Every run under way stops as a cancel would stop it, and every run started from now on is
    // stopped at once: for the end of the process. Any thread.
    static void stopAllRuns();
    static bool stoppingAllRuns();
    // Whether a run with this flag must stop now.
    static bool mustStop(const CancelFlag &cancel) { return cancel.isCancelled() || stoppingAllRuns(); }

    // Sends sig to every listed group. Async-signal-safe.
    static void signalAll(int sig);
    // Ends every listed group: SIGTERM, then SIGKILL once its leader has ended or graceMs have
    // passed; then kills whatever any run started that left its group (RunMark).
    // Async-signal-safe.
    static void endAll(int graceMs);

    // From now on SIGTERM, SIGINT, SIGHUP, SIGQUIT and the crash signals first end every listed
    // group (SIGTERM, a short grace, SIGKILL); the process then dies of the signal as it would
    // have. Call once, early in main().
    static void endWithProcess();
    // What those signals do, for a handler of sig that replaced it: ends every listed group, then
    // the process dies of sig as it would without handlers. Async-signal-safe; never returns to
    // any code but the handler that called it.
    static void endThenDie(int sig);

    // The child's side between fork() and execve(), async-signal-safe: leads a new process group
    // (unless it already leads a session), dies with SIGKILL when the thread that started it ends
    // (so also when this process is killed), and gets default signal handling. False when the
    // parent is already gone.
    static bool prepareChild(pid_t parent, bool leadsSession);

    // The parent's side after fork(): makes sure the child leads its group before anyone signals
    // it, and lists the group. A child that makes itself a session leader must do so itself
    // (setsid() fails in a process that already leads a group).
    static void adopt(pid_t child, bool leadsSession);

    // Waits for the leader of a listed group to end, stopping the group when request's
    // cancellation or the deadline comes first (SIGTERM, then SIGKILL after request.termGrace),
    // then ends whatever is left of the group, forgets it and reaps the leader. Sets
    // result.cancelled or result.timedOut when it stopped the group. Returns the leader's exit
    // code, -1 when it was stopped or killed. With stopNow the group is stopped at once.
    static int finish(pid_t leader, const ProcessRequest &request, const QDeadlineTimer &deadline,
                      ProcessResult &result, bool stopNow = false);

    // Whether the leader has ended (it is then left unreaped). Any thread; async-signal-safe.
    static bool leaderEnded(pid_t leader);
};

}  // namespace lumaret
