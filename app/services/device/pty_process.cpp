#include "pty_process.h"

#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumaret {

namespace {

constexpr int kPollSliceMs = 50;
constexpr int kTermGraceMs = 2000;

// A NULL-terminated char* array over byte strings that outlive it.
class CStringArray {
public:
    explicit CStringArray(const QStringList &items)
    {
        for (const QString &s : items)
            _store.push_back(QFile::encodeName(s));
        for (QByteArray &b : _store)
            _pointers.push_back(b.data());
        _pointers.push_back(nullptr);
    }
    char *const *data() { return _pointers.data(); }

private:
    std::vector<QByteArray> _store;
    std::vector<char *> _pointers;
};

QString errnoText(const char *what, int error)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(strerror(error)));
}

int exitCodeOf(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The child leads its own session (forkpty), so its process group holds whatever it started too:
// a tool stopped alone could leave a helper holding the phone's connection.
void stopGroup(pid_t pid, int sig)
{
    if (kill(-pid, sig) != 0)
        kill(pid, sig);
}

// Reaps pid, stopping it first when it outlives the deadline or the cancellation.
int reap(pid_t pid, const QDeadlineTimer &deadline, const CancelFlag &cancel, ProcessResult &result)
{
    int status = 0;
    bool stopping = false;
    QDeadlineTimer grace;
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return stopping ? -1 : exitCodeOf(status);
        if (r < 0 && errno != EINTR)
            return -1;
        if (!stopping && (cancel.isCancelled() || deadline.hasExpired())) {
            result.cancelled = cancel.isCancelled();
            result.timedOut = !result.cancelled;
            stopping = true;
            stopGroup(pid, SIGTERM);
            grace.setRemainingTime(kTermGraceMs);
        } else if (stopping && grace.hasExpired()) {
            stopGroup(pid, SIGKILL);
        }
        usleep(kPollSliceMs * 1000);
    }
}

// Reads the terminal until it closes, the child is gone, or the run must stop.
void pump(int master, pid_t pid, const QDeadlineTimer &deadline, const CancelFlag &cancel,
          const OutputChunkHandler &onOutput)
{
    char buffer[4096];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        const int ready = poll(&p, 1, kPollSliceMs);
        if (ready > 0) {
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) {
                onOutput(QByteArray(buffer, n));
                continue;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            return;  // EIO: every holder of the terminal's other side has closed it
        }
        if (ready < 0 && errno != EINTR)
            return;
        if (cancel.isCancelled() || deadline.hasExpired())
            return;
        // Another thread's fork may hold a copy of the terminal, delaying EIO: the child's own
        // exit also ends the run.
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid)
            return;
    }
}

// Child side: only async-signal-safe calls from here on.
[[noreturn]] void execChild(const char *path, char *const *argv, char *const *envp, int errorPipe)
{
    // Ignored signals and the blocked mask survive execve: give the tool the defaults.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD})
        sigaction(sig, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(path, argv, envp);
    const int error = errno;
    [[maybe_unused]] const ssize_t written = write(errorPipe, &error, sizeof error);
    _exit(127);
}

}  // namespace

ProcessResult runInPseudoTerminal(const ProcessRequest &request, const OutputChunkHandler &onOutput)
{
    const QByteArray path = QFile::encodeName(request.program);
    CStringArray argv(QStringList{request.program} + request.arguments);
    CStringArray envp(request.environment.toStringList());

    int errorPipe[2];
    if (pipe2(errorPipe, O_CLOEXEC) != 0)
        throw ProcessStartError(errnoText("pipe", errno), request.program);
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 120;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
        const int error = errno;
        close(errorPipe[0]);
        close(errorPipe[1]);
        throw ProcessStartError(errnoText("forkpty", error), request.program);
    }
    if (pid == 0) {
        close(errorPipe[0]);
        execChild(path.constData(), argv.data(), envp.data(), errorPipe[1]);
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    close(errorPipe[1]);
    int childError = 0;
    ssize_t n;
    do {
        n = read(errorPipe[0], &childError, sizeof childError);
    } while (n < 0 && errno == EINTR);
    close(errorPipe[0]);
    if (n == sizeof childError) {
        close(master);
        int status = 0;
        waitpid(pid, &status, 0);
        throw ProcessStartError(errnoText("execve", childError), request.program);
    }

    ProcessResult result;
    result.started = true;
    const QDeadlineTimer deadline(request.timeout);
    try {
        pump(master, pid, deadline, request.cancel, onOutput);
    } catch (...) {
        stopGroup(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        close(master);
        throw;
    }
    result.exitCode = reap(pid, deadline, request.cancel, result);
    close(master);
    return result;
}

}  // namespace lumaret
