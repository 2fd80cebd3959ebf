#pragma once

#include "support/temp_home.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

namespace lumaret::test {

// The environment of a run of the real program that touches nothing of the user's: offscreen,
// with its home, settings, data and temporary folders inside `sandbox`, no `ZQ_` variable and no
// service address; the caller adds what the run needs.
inline QProcessEnvironment sandboxedProgramEnvironment(const TempDir &sandbox)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &name : env.keys()) {
        if (name.startsWith(QStringLiteral("ZQ_")))
            env.remove(name);
    }
    env.remove(QStringLiteral("LUMARET_SERVICE_URL"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), sandbox.mkdir(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), sandbox.mkdir(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), sandbox.mkdir(QStringLiteral("data")));
    env.insert(QStringLiteral("TMPDIR"), sandbox.mkdir(QStringLiteral("tmp")));
    return env;
}

// How one run of a program ended: its exit code (-1 after a crash or when it did not end in
// time) and what it wrote on standard error.
struct ProgramRun {
    int exitCode = -1;
    QByteArray standardError;
};

// Runs `program` to its end while this thread's event loop keeps turning, so that a local
// service of the test answers the program meanwhile. A run that does not end in time is killed.
inline ProgramRun runProgram(const QString &program, const QProcessEnvironment &env,
                             int timeoutMs = 30000)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, {});
    if (!process.waitForStarted(5000))
        return {};
    const bool ended = QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; },
                                       timeoutMs);
    if (!ended) {
        process.kill();
        process.waitForFinished(5000);
        return {-1, process.readAllStandardError()};
    }
    const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return {code, process.readAllStandardError()};
}

}  // namespace lumaret::test
