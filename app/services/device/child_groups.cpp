#include "child_groups.h"

#include "services/device/process_runner.h"
#include "services/device/run_mark.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace lumaret {

namespace {

constexpr int kGroupPollMs = 50;
// Far more tools than ever run at once; a group that finds no free slot still runs, and is still
// ended by its own run and, through its parent-death signal, with this process.
constexpr int kSlots = 256;
// How long a dying process waits for its runs to end their groups before killing what is left.
constexpr int kDyingGraceMs = 1000;
// How long a leader killed with SIGKILL may take to be reaped (a process in the middle of a USB
// transfer ends only when the kernel lets it).
constexpr int kReapLimitMs = 5000;

std::atomic<pid_t> g_groups[kSlots];
std::atomic_bool g_stopping{false};

static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic_bool::is_always_lock_free,
              "read from signal handlers");

void sleepForMs(int ms)
{
    timespec t{ms / 1000, long(ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

constexpr int kFatalSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Kills the groups whose leader has ended (not reaped, so the number is still theirs); true when
// that is every listed group. Async-signal-safe.
bool endEndedGroups()
{
    bool all = true;
    for (const auto &slot : g_groups) {
        const pid_t leader = slot.load();
        if (leader <= 0)
            continue;
        if (ChildGroups::leaderEnded(leader))
            kill(-leader, SIGKILL);
        else
            all = false;
    }
    return all;
}

extern "C" void endGroupsThenDie(int sig)
{
    const int savedErrno = errno;
    g_stopping.store(true);
    ChildGroups::endAll(kDyingGraceMs);
    errno = savedErrno;
    // The handler was reset to the default on entry: the signal, blocked until we return, then
    // ends the process as it would have without us.
    raise(sig);
}

int groupExitCode(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reaps the leader, waiting a bounded time for it.
int reapLeader(pid_t leader)
{
    int status = 0;
    for (int waited = 0; waited < kReapLimitMs; waited += kGroupPollMs) {
        const pid_t r = waitpid(leader, &status, WNOHANG);
        if (r == leader)
            return groupExitCode(status);
        if (r < 0 && errno != EINTR)
            return -1;
        sleepForMs(kGroupPollMs);
    }
    return -1;
}

}  // namespace

void ChildGroups::add(pid_t leader)
{
    for (auto &slot : g_groups) {
        pid_t free = 0;
        if (slot.compare_exchange_strong(free, leader))
            return;
    }
}

void ChildGroups::remove(pid_t leader)
{
    for (auto &slot : g_groups) {
        pid_t listed = leader;
        if (slot.compare_exchange_strong(listed, 0))
            return;
    }
}

int ChildGroups::count()
{
    int n = 0;
    for (const auto &slot : g_groups)
        n += slot.load() > 0 ? 1 : 0;
    return n;
}

void ChildGroups::stopAllRuns() { g_stopping.store(true); }

bool ChildGroups::stoppingAllRuns() { return g_stopping.load(); }

void ChildGroups::signalAll(int sig)
{
    for (const auto &slot : g_groups) {
        const pid_t leader = slot.load();
        if (leader > 0)
            kill(-leader, sig);
    }
}

void ChildGroups::endAll(int graceMs)
{
    signalAll(SIGTERM);
    // A group whose leader has ended loses what is left of it at once; the others get the grace.
    for (int waited = 0; waited < graceMs && !endEndedGroups(); waited += 20)
        sleepForMs(20);
    signalAll(SIGKILL);
    RunMark::endHoldersOfEveryRun();
}

void ChildGroups::endWithProcess()
{
    struct sigaction action {};
    action.sa_handler = endGroupsThenDie;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int sig : kFatalSignals)
        sigaction(sig, &action, nullptr);
}

void ChildGroups::endThenDie(int sig)
{
    g_stopping.store(true);
    endAll(kDyingGraceMs);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    sigaction(sig, &defaults, nullptr);
    raise(sig);
    // Inside sig's own handler the signal is blocked: let it through now.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
}

bool ChildGroups::prepareChild(pid_t parent, bool leadsSession)
{
    if (!leadsSession)
        setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent died before the death signal was asked for.
    if (getppid() != parent)
        return false;
    // Ignored signals and the blocked mask survive execve: give the program the defaults.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD})
        sigaction(sig, &defaults, nullptr);
    // A child that shares our memory until execve (vfork) must not run one of our handlers
    // once its signals are unblocked.
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction current {};
        if (sigaction(sig, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
            (current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN))
            continue;
        sigaction(sig, &defaults, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Nothing of ours beyond the standard streams reaches the program: a lock or a socket that
    // another thread opened without close-on-exec would otherwise live as long as the program.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    return true;
}

void ChildGroups::adopt(pid_t child, bool leadsSession)
{
    // Both sides set the group, so that it exists whichever runs first.
    if (!leadsSession)
        setpgid(child, child);
    add(child);
}

bool ChildGroups::leaderEnded(pid_t leader)
{
    siginfo_t info{};
    const int r = waitid(P_PID, static_cast<id_t>(leader), &info, WEXITED | WNOHANG | WNOWAIT);
    if (r == 0)
        return info.si_pid == leader;
    return errno != EINTR;
}

int ChildGroups::finish(pid_t leader, const ProcessRequest &request, const QDeadlineTimer &deadline,
                        ProcessResult &result, bool stopNow)
{
    bool stopping = false;
    QDeadlineTimer grace;
    // A program that has closed its output is usually about to end: look again soon at first.
    int pause = 1;
    while (!leaderEnded(leader)) {
        if (!stopping && (stopNow || mustStop(request.cancel) || deadline.hasExpired())) {
            result.cancelled = mustStop(request.cancel);
            result.timedOut = !result.cancelled && !stopNow;
            stopping = true;
            kill(-leader, SIGTERM);
            grace.setRemainingTime(request.termGrace);
        } else if (stopping && grace.hasExpired()) {
            break;
        }
        sleepForMs(pause);
        pause = std::min(pause * 2, kGroupPollMs);
    }
    // The leader is not reaped yet, so no other process can have taken its group's number: what
    // is left of the group (a helper the program started, one that ignored SIGTERM) ends now.
    kill(-leader, SIGKILL);
    remove(leader);
    const int code = reapLeader(leader);
    return stopping ? -1 : code;
}

}  // namespace lumaret
