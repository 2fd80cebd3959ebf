#include "process_runner.h"

#include "services/base/owned_fd.h"
#include "services/device/child_groups.h"
#include "services/device/exec_arguments.h"
#include "services/device/pty_process.h"
#include "services/device/run_mark.h"

#include <QDeadlineTimer>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace lumaret {

namespace {

constexpr int kPipePollMs = 50;
// Buffers read from one stream before the run's stop conditions are looked at again.
constexpr int kReadsPerPass = 8;
// What is left in a stream once the program's group has ended is finite, but a process that left
// the group may still write: the last read takes at most this much more.
constexpr int kFinalReads = ProcessRunner::kMaxCapturedOutput / 16384 + 1;

struct PipePair {
    OwnedFd read;
    OwnedFd write;
    bool open()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        *read.out() = fds[0];
        *write.out() = fds[1];
        return true;
    }
};

void appendCappedBytes(QByteArray &to, const char *data, qsizetype size)
{
    const qsizetype room = ProcessRunner::kMaxCapturedOutput - to.size();
    if (room > 0)
        to.append(data, std::min(room, size));
}

// Reads what fd holds now into to, at most kReadsPerPass buffers of it, so that a program that
// writes faster than we read still lets the caller look at its cancellation and its time limit;
// false once fd is at its end (or broken), and then closes it. Beyond the cap the bytes are read
// and dropped: memory stays bounded however much the program prints.
bool readAvailableInto(OwnedFd &fd, QByteArray &to, int reads = kReadsPerPass)
{
    char buffer[16384];
    for (int i = 0; i < reads;) {
        const ssize_t n = read(fd.get(), buffer, sizeof buffer);
        if (n > 0) {
            appendCappedBytes(to, buffer, n);
            ++i;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return true;
        fd.reset();
        return false;
    }
    return true;
}

// Reads both streams until they close, the program ends or the run must stop. A helper the
// program started may keep the streams open after the program is gone: its end counts. The checks
// come after every pass, whatever was read: a program that never stops printing must still be
// stoppable.
void pumpPipes(pid_t pid, OwnedFd &out, OwnedFd &err, const ProcessRequest &request, const QDeadlineTimer &deadline,
          ProcessResult &result)
{
    while (out.get() >= 0 || err.get() >= 0) {
        pollfd fds[2] = {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}};
        const int ready = poll(fds, 2, kPipePollMs);
        if (ready < 0 && errno != EINTR)
            return;
        if (ready > 0) {
            if (fds[0].revents != 0)
                readAvailableInto(out, result.standardOutput);
            if (fds[1].revents != 0)
                readAvailableInto(err, result.standardError);
        }
        if (ChildGroups::mustStop(request.cancel) || deadline.hasExpired() || ChildGroups::leaderEnded(pid))
            return;
    }
}

QString resolvedProgramPath(const QString &program)
{
    if (program.contains(u'/'))
        return program;
    const QString found = QStandardPaths::findExecutable(program);
    return found.isEmpty() ? program : found;
}

// Child side: only async-signal-safe calls from here on.
[[noreturn]] void execPipedChild(pid_t parent, int input, int output, int errors, const char *path,
                            char *const *argv, char *const *envp, int errorPipe)
{
    if (dup2(input, 0) < 0 || dup2(output, 1) < 0 || dup2(errors, 2) < 0)
        _exit(127);
    if (!ChildGroups::prepareChild(parent, false))
        _exit(127);
    execve(path, argv, envp);
    const int error = errno;
    [[maybe_unused]] const ssize_t written = write(errorPipe, &error, sizeof error);
    _exit(127);
}

// Starts the child without copying this process. A fork() of a process that holds a large report
// marks every page of it copy-on-write, so that each thread, the window's painting included, then
// takes a page fault at each page it writes: with a converter started per thumbnail, the window
// froze for hundreds of milliseconds at a time. With vfork() the child borrows our memory until
// execve() or _exit(), and only the calling thread waits for that. Its signals stay blocked
// meanwhile, so that none of our handlers runs in the child (prepareChild() puts them back to the
// defaults before unblocking).
pid_t startPipedChild(pid_t parent, int input, int output, int errors, const char *path,
                      char *const *argv, char *const *envp, int errorPipe)
{
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = vfork();
    if (pid == 0)
        execPipedChild(parent, input, output, errors, path, argv, envp, errorPipe);
    const int error = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return pid;
}

// The errno that the child reports when execve() failed, or 0 once it has started the program.
int pipedChildStartError(OwnedFd &errorPipe)
{
    int childError = 0;
    ssize_t n;
    do {
        n = read(errorPipe.get(), &childError, sizeof childError);
    } while (n < 0 && errno == EINTR);
    return n == sizeof childError ? childError : 0;
}

}  // namespace

ProcessResult SystemProcessRunner::run(const ProcessRequest &request) const
{
    ProcessResult result;
    const QString program = resolvedProgramPath(request.program);
    const QByteArray path = QFile::encodeName(program);
    ExecArguments argv(QStringList{program} + request.arguments);
    const RunMark mark = RunMark::next();
    ExecArguments envp(mark.environmentWith(request.environment));

    PipePair out, err, errorPipe;
    OwnedFd input(open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!out.open() || (!request.mergeOutput && !err.open()) || !errorPipe.open() || input.get() < 0) {
        result.startError = errnoText("pipe", errno);
        return result;
    }
    const int errors = request.mergeOutput ? out.write.get() : err.write.get();
    const pid_t parent = getpid();
    const pid_t pid = startPipedChild(parent, input.get(), out.write.get(), errors, path.constData(),
                                      argv.data(), envp.data(), errorPipe.write.get());
    if (pid < 0) {
        result.startError = errnoText("vfork", errno);
        return result;
    }
    ChildGroups::adopt(pid, false);
    out.write.reset();
    err.write.reset();
    errorPipe.write.reset();
    input.reset();
    if (const int error = pipedChildStartError(errorPipe.read)) {
        ChildGroups::finish(pid, request, QDeadlineTimer(0), result, true);
        result = ProcessResult{};
        result.startError = errnoText("execve", error);
        return result;
    }
    result.started = true;
    for (OwnedFd *fd : {&out.read, &err.read}) {
        if (fd->get() >= 0)
            fcntl(fd->get(), F_SETFL, fcntl(fd->get(), F_GETFL) | O_NONBLOCK);
    }

    const QDeadlineTimer deadline(request.timeout);
    pumpPipes(pid, out.read, err.read, request, deadline, result);
    result.exitCode = ChildGroups::finish(pid, request, deadline, result);
    mark.endHolders();
    // What the program wrote just before it ended; its group and whatever left it are gone, so
    // nothing writes any more.
    if (out.read.get() >= 0)
        readAvailableInto(out.read, result.standardOutput, kFinalReads);
    if (err.read.get() >= 0)
        readAvailableInto(err.read, result.standardError, kFinalReads);
    return result;
}

ProcessResult SystemProcessRunner::runInTerminal(const ProcessRequest &request,
                                                 const OutputChunkHandler &onOutput) const
{
    return runInPseudoTerminal(request, onOutput);
}

}  // namespace lumaret
