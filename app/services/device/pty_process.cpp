#include "pty_process.h"

#include "services/device/child_groups.h"
#include "services/device/exec_arguments.h"
#include "services/device/run_mark.h"

#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumaret {

namespace {

constexpr int kPollSliceMs = 50;
// Reads of what is left on the terminal once the tool has ended (1 MiB).
constexpr int kDrainReads = 256;

// Hands on what the terminal holds now. A helper still at work may keep writing: a bounded number
// of reads.
void drain(int master, char *buffer, size_t size, const OutputChunkHandler &onOutput)
{
    for (int i = 0; i < kDrainReads; ++i) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0)
            return;
        const ssize_t n = read(master, buffer, size);
        if (n > 0)
            onOutput(QByteArray(buffer, n));
        else if (n == 0 || (errno != EINTR && errno != EAGAIN))
            return;
    }
}

// Reads the terminal until it closes, the child is gone, or the run must stop. The checks come
// after every read, whatever it brought: a tool that redraws its bar faster than the poll's slice
// must still be stoppable.
void pump(int master, pid_t pid, const QDeadlineTimer &deadline, const CancelFlag &cancel,
          const OutputChunkHandler &onOutput)
{
    char buffer[4096];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        const int ready = poll(&p, 1, kPollSliceMs);
        if (ready > 0) {
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0)
                onOutput(QByteArray(buffer, n));
            else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                return;  // EIO: every holder of the terminal's other side has closed it
        } else if (ready < 0 && errno != EINTR) {
            return;
        }
        if (ChildGroups::mustStop(cancel) || deadline.hasExpired())
            return;
        // Another thread's fork may hold a copy of the terminal, delaying EIO, and a helper the
        // tool started may hold it open: the tool's own exit also ends the run, once what it
        // wrote last is read.
        if (ChildGroups::leaderEnded(pid)) {
            drain(master, buffer, sizeof buffer, onOutput);
            return;
        }
    }
}

// Child side: only async-signal-safe calls from here on.
[[noreturn]] void execChild(pid_t parent, const char *path, char *const *argv, char *const *envp,
                            int errorPipe)
{
    // forkpty() made the child a session leader, which leads its own process group.
    if (!ChildGroups::prepareChild(parent, true))
        _exit(127);
    execve(path, argv, envp);
    const int error = errno;
    [[maybe_unused]] const ssize_t written = write(errorPipe, &error, sizeof error);
    _exit(127);
}

}  // namespace

ProcessResult runInPseudoTerminal(const ProcessRequest &request, const OutputChunkHandler &onOutput)
{
    const QByteArray path = QFile::encodeName(request.program);
    ExecArguments argv(QStringList{request.program} + request.arguments);
    const RunMark mark = RunMark::next();
    ExecArguments envp(mark.environmentWith(request.environment));

    int errorPipe[2];
    if (pipe2(errorPipe, O_CLOEXEC) != 0)
        throw ProcessStartError(errnoText("pipe", errno), request.program);
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 120;
    int master = -1;
    const pid_t parent = getpid();
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
        const int error = errno;
        close(errorPipe[0]);
        close(errorPipe[1]);
        throw ProcessStartError(errnoText("forkpty", error), request.program);
    }
    if (pid == 0) {
        close(errorPipe[0]);
        execChild(parent, path.constData(), argv.data(), envp.data(), errorPipe[1]);
    }
    ChildGroups::adopt(pid, true);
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
        ChildGroups::remove(pid);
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
        ChildGroups::finish(pid, request, deadline, result, true);
        mark.endHolders();
        close(master);
        throw;
    }
    result.exitCode = ChildGroups::finish(pid, request, deadline, result);
    mark.endHolders();
    close(master);
    return result;
}

}  // namespace lumaret
