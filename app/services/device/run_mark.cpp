#include "run_mark.h"

#include <QByteArray>

#include <atomic>
#include <cerrno>
#include <csignal>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace lumaret {

namespace {

// Rounds of the search for marked processes: one that forks while it is killed leaves a child
// that the next round finds.
constexpr int kMarkRounds = 20;
constexpr int kMarkRoundPauseMs = 10;
// A process's environment is at most a quarter of its stack limit; more is not read.
constexpr std::size_t kMaxEnvironmentBytes = 8 * 1024 * 1024;
constexpr char kMarkVariable[] = "LUMARET_RUN";

std::atomic<unsigned long> g_runs{0};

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
    const uid_t uid = geteuid();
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
            // Another user's process is none of our tools' and its environment is not ours to
            // read; skipping it spares reading every environment on the machine.
            struct stat st {};
            if (fstatat(proc, entry->d_name, &st, 0) != 0 || st.st_uid != uid)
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

// Kills the needle's holders until none is left, in a bounded number of rounds.
void killAllHolders(const char *needle, std::size_t size)
{
    for (int round = 0; round < kMarkRounds && killHolders(needle, size) > 0; ++round) {
        timespec pause{0, kMarkRoundPauseMs * 1000000L};
        while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        }
    }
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

QStringList RunMark::environmentWith(const QProcessEnvironment &asked) const
{
    QProcessEnvironment environment =
        asked.inheritsFromParent() ? QProcessEnvironment::systemEnvironment() : asked;
    environment.insert(variable(), value());
    return environment.toStringList();
}

void RunMark::endHolders() const
{
    killAllHolders(_entry, _size);
}

void RunMark::endHoldersOfEveryRun()
{
    char prefix[40];
    killAllHolders(prefix, writeMarkPrefix(prefix));
}

}  // namespace lumaret
