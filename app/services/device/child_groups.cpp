#include "child_groups.h"

#include "services/device/process_runner.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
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

// Rounds of the search for marked processes: one that forks while it is killed leaves a child
// that the next round finds.
constexpr int kMarkRounds = 20;
constexpr int kMarkRoundPauseMs = 10;
// A process's environment is at most a quarter of its stack limit; more is not read.
constexpr std::size_t kMaxEnvironmentBytes = 8 * 1024 * 1024;
constexpr char kMarkVariable[] = "LUMARET_RUN";

std::atomic<pid_t> g_groups[kSlots];
std::atomic_bool g_stopping{false};
std::atomic<unsigned long> g_runs{0};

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

// Appends the decimal digits of n at to; returns the end. Async-signal-safe.
char *appendNumber(char *to, unsigned long n)
{
    char digits[24];
    int count = 0;
    do {
        digits[count++] = char('0' + n % 10);
        n /= 10;
    } while (n != 0);
    while (count > 0)
        *to++ = digits[--count];
    return to;
}

// "LUMARET_RUN=<our pid>.", what every mark of this process starts with; returns its size.
std::size_t writeMarkPrefix(char *to)
{
    char *end = to;
    for (const char *c = kMarkVariable; *c; ++c)
        *end++ = *c;
    *end++ = '=';
    end = appendNumber(end, static_cast<unsigned long>(getpid()));
    *end++ = '.';
    return std::size_t(end - to);
}

pid_t parsePid(const char *name)
{
    long pid = 0;
    for (; *name; ++name) {
        if (*name < '0' || *name > '9' || pid > 100000000)
            return 0;
        pid = pid * 10 + (*name - '0');
    }
    return pid_t(pid);
}

// Whether one of pid's environment entries starts with the needle's bytes. Reads through the
// descriptor of /proc/PID/environ in slices, whatever the entries' sizes. Async-signal-safe.
bool environmentHolds(pid_t pid, const char *needle, std::size_t size)
{
    char path[40] = "/proc/";
    char *end = appendNumber(path + 6, static_cast<unsigned long>(pid));
    for (const char *c = "/environ"; *c; ++c)
        *end++ = *c;
    *end = '\0';
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    char buffer[4096];
    // How much of the needle the current entry has matched so far; -1: it cannot match.
    long matched = 0;
    bool found = false;
    for (std::size_t total = 0; !found && total < kMaxEnvironmentBytes;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        total += std::size_t(n);
        for (ssize_t i = 0; i < n && !found; ++i) {
            const char c = buffer[i];
            if (matched >= 0) {
                if (c == needle[matched]) {
                    found = std::size_t(++matched) == size;
                    continue;
                }
                matched = -1;
            }
            if (c == '\0')
                matched = 0;
        }
    }
    close(fd);
    return found;
}

// Kills, through a descriptor of the process itself (so never one that took a reused number),
// every other process whose environment holds an entry starting with the needle; returns how
// many there were. Async-signal-safe.
int killHolders(const char *needle, std::size_t size)
{
    const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0)
        return 0;
    const pid_t self = getpid();
    int killed = 0;
    alignas(dirent64) char entries[8192];
    for (;;) {
        const long n = syscall(SYS_getdents64, proc, entries, sizeof entries);
        if (n <= 0)
            break;
        for (long at = 0; at < n;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(entries + at);
            at += entry->d_reclen;
            const pid_t pid = parsePid(entry->d_name);
            if (pid <= 0 || pid == self)
                continue;
            // Most processes hold no mark: the descriptor is only taken for one that does, and
            // the mark is then read again, so that it is this very process's.
            if (!environmentHolds(pid, needle, size))
                continue;
            const int handle = int(syscall(SYS_pidfd_open, pid, 0));
            if (handle < 0)
                continue;
            if (environmentHolds(pid, needle, size) &&
                syscall(SYS_pidfd_send_signal, handle, SIGKILL, nullptr, 0) == 0)
                ++killed;
            close(handle);
        }
    }
    close(proc);
    return killed;
}

void killAllHolders(const char *needle, std::size_t size)
{
    for (int round = 0; round < kMarkRounds && killHolders(needle, size) > 0; ++round)
        sleepForMs(kMarkRoundPauseMs);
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

RunMark RunMark::next()
{
    RunMark mark;
    char *end = mark._entry + writeMarkPrefix(mark._entry);
    end = appendNumber(end, g_runs.fetch_add(1) + 1);
    *end++ = '\0';
    mark._size = std::size_t(end - mark._entry);
    return mark;
}

QString RunMark::variable()
{
    return QString::fromLatin1(kMarkVariable);
}

QString RunMark::value() const
{
    const QByteArray entry(_entry, qsizetype(_size - 1));
    return QString::fromLatin1(entry.mid(entry.indexOf('=') + 1));
}

void ChildGroups::endMarked(const RunMark &mark)
{
    killAllHolders(mark.entry(), mark.entrySize());
}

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
    char prefix[40];
    killAllHolders(prefix, writeMarkPrefix(prefix));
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
