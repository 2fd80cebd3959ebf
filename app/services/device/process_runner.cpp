#include "process_runner.h"

#include "services/device/pty_process.h"

#include <QDeadlineTimer>
#include <QProcess>

namespace lumaret {

namespace {

constexpr int kPollSliceMs = 50;

void appendCapped(QByteArray &to, const QByteArray &chunk)
{
    const qsizetype room = ProcessRunner::kMaxCapturedOutput - to.size();
    if (room > 0)
        to.append(chunk.left(room));
}

void drain(QProcess &process, ProcessResult &result)
{
    appendCapped(result.standardOutput, process.readAllStandardOutput());
    if (process.processChannelMode() != QProcess::MergedChannels)
        appendCapped(result.standardError, process.readAllStandardError());
}

void stop(QProcess &process)
{
    process.kill();
    process.waitForFinished(-1);
}

}  // namespace

ProcessResult SystemProcessRunner::run(const ProcessRequest &request) const
{
    ProcessResult result;
    QProcess process;
    process.setProgram(request.program);
    process.setArguments(request.arguments);
    process.setProcessEnvironment(request.environment);
    process.setStandardInputFile(QProcess::nullDevice());
    if (request.mergeOutput)
        process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    if (!process.waitForStarted(-1)) {
        result.startError = process.errorString();
        return result;
    }
    result.started = true;

    const QDeadlineTimer deadline(request.timeout);
    while (process.state() != QProcess::NotRunning) {
        process.waitForFinished(kPollSliceMs);
        drain(process, result);
        if (process.state() == QProcess::NotRunning)
            break;
        if (request.cancel.isCancelled() || deadline.hasExpired()) {
            result.cancelled = request.cancel.isCancelled();
            result.timedOut = !result.cancelled;
            stop(process);
            drain(process, result);
            return result;
        }
    }
    drain(process, result);
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

ProcessResult SystemProcessRunner::runInTerminal(const ProcessRequest &request,
                                                 const OutputChunkHandler &onOutput) const
{
    return runInPseudoTerminal(request, onOutput);
}

}  // namespace lumaret
