#pragma once

#include "services/device/cancel_flag.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <stdexcept>

namespace lumaret {

// A child process that could not be started (missing file, not executable, no resources). The
// message is the system's reason, for logs; program is the path that was to be run.
class ProcessStartError final : public std::runtime_error {
public:
    explicit ProcessStartError(const QString &message, const QString &program = {})
        : std::runtime_error(message.toStdString()), _program(program)
    {
    }

    const QString &program() const { return _program; }

private:
    QString _program;
};

// One run of a program: an explicit path and argument list, never a shell.
struct ProcessRequest {
    QString program;
    QStringList arguments;
    QProcessEnvironment environment;
    std::chrono::milliseconds timeout{30000};
    // How long the program's group has between SIGTERM and SIGKILL when the run is stopped.
    std::chrono::milliseconds termGrace{2000};
    // Standard output and standard error as one stream, in the order they arrive.
    bool mergeOutput = false;
    CancelFlag cancel;
};

struct ProcessResult {
    bool started = false;
    QString startError;
    bool timedOut = false;
    bool cancelled = false;
    // -1 when the process was killed, crashed or did not start.
    int exitCode = -1;
    QByteArray standardOutput;  // everything when mergeOutput is set
    QByteArray standardError;
};

// Receives the output of a terminal run chunk by chunk, as it arrives.
using OutputChunkHandler = std::function<void(const QByteArray &chunk)>;

// Starts device tools, and the media tools. Both calls block until the process ends, is stopped at
// its time-out or is cancelled, so they are made on worker threads only, never on the UI thread.
// The program leads a process group of its own; at the time-out, on cancellation and when the
// process ends all runs (ChildGroups::stopAllRuns) the whole group gets SIGTERM, then SIGKILL, and
// whatever is left of the group when the program ends is killed too, as is whatever the program
// started that left its group (see RunMark). An implementation is stateless and may be used by
// several threads at once; tests replace it.
class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;

    // Runs with standard input closed and the output collected (at most kMaxCapturedOutput
    // bytes per stream). A failure to start is reported through ProcessResult::started.
    virtual ProcessResult run(const ProcessRequest &request) const = 0;

    // Runs attached to a new pseudo-terminal (which is its standard input, output and error) and
    // hands each chunk of output to onOutput on the calling thread. Throws ProcessStartError when
    // the program cannot be started.
    virtual ProcessResult runInTerminal(const ProcessRequest &request,
                                        const OutputChunkHandler &onOutput) const = 0;

    static constexpr qsizetype kMaxCapturedOutput = 16 * 1024 * 1024;
};

// fork()+execve() with pipes for plain runs, forkpty()+execve() for terminal runs.
class SystemProcessRunner final : public ProcessRunner {
public:
    ProcessResult run(const ProcessRequest &request) const override;
    ProcessResult runInTerminal(const ProcessRequest &request,
                                const OutputChunkHandler &onOutput) const override;
};

}  // namespace lumaret
