#pragma once

#include "support/temp_home.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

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

// How a run of the program ended: its exit code (-1 when it crashed, did not start or was killed
// at the time limit) and what it wrote on standard error.
struct ProgramRun {
    int exitCode = -1;
    QByteArray standardError;
};

// Runs the program in env until it ends or timeoutMs have passed (then it is killed); the event
// loop keeps turning meanwhile, so local servers and timers of the test go on.
inline ProgramRun runProgram(const QString &program, const QProcessEnvironment &env,
                             int timeoutMs = 60000)
{
    QProcess process;
    process.setProcessEnvironment(env);
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    process.start(program, {});
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
        return {-1, process.readAllStandardError()};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardError()};
}

// Starts this test program again, in env, running only the disabled test `test` (its full name,
// DISABLED_ included) that stands for another window: it prints "held" once it holds what it
// should and then waits to be killed. Returns once it said so (true), or once it ended or a
// minute passed (false).
inline bool startOtherWindow(QProcess &other, const QProcessEnvironment &env, const QString &test)
{
    other.setProcessEnvironment(env);
    other.setProcessChannelMode(QProcess::SeparateChannels);
    other.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=") + test});
    QElapsedTimer clock;
    clock.start();
    while (!other.readAllStandardOutput().contains("held") && other.state() != QProcess::NotRunning &&
           clock.elapsed() < 60000)
        other.waitForReadyRead(1000);
    return other.state() == QProcess::Running;
}

}  // namespace lumaret::test
