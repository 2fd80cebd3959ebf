#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace lumaret::test {

// One scripted answer of a fake tool, built like FakeResponse::when("backup").out("...").exit(3).
struct FakeResponse {
    // Used when the space-joined arguments contain this text (the empty text always matches).
    QString whenArgsContain;
    // Written to standard output one after the other, with pauseSeconds between them so that a
    // reader sees them as separate reads.
    QList<QByteArray> stdoutParts;
    QByteArray stderrText;
    int exitCode = 0;
    double pauseSeconds = 0;
    // Slept before answering (for time-outs).
    double delaySeconds = 0;
    // Created (empty, parents too) before answering, e.g. the Manifest.db of a backup.
    QString createFile;
    // Copied (source, destination; parents made) before the output, as a tool writes its files.
    QList<QPair<QString, QString>> copyFiles;
    // Written over and over after the other output, every repeatEverySeconds (0: as fast as it
    // can, a flood), for about repeatForSeconds; as a tool redraws its progress bar.
    QByteArray repeatedText;
    double repeatEverySeconds = 0;
    double repeatForSeconds = 0;
    // Refuses to answer (exit 70) unless its standard output is a terminal, like a tool that
    // draws a progress bar.
    bool requireTerminal = false;

    static FakeResponse when(const QString &argsContain)
    {
        FakeResponse r;
        r.whenArgsContain = argsContain;
        return r;
    }
    FakeResponse &out(const QByteArray &part) { stdoutParts << part; return *this; }
    FakeResponse &outParts(const QList<QByteArray> &parts) { stdoutParts << parts; return *this; }
    FakeResponse &err(const QByteArray &text) { stderrText = text; return *this; }
    FakeResponse &exit(int code) { exitCode = code; return *this; }
    FakeResponse &pause(double seconds) { pauseSeconds = seconds; return *this; }
    FakeResponse &delay(double seconds) { delaySeconds = seconds; return *this; }
    FakeResponse &creates(const QString &path) { createFile = path; return *this; }
    FakeResponse &copies(const QString &from, const QString &to)
    {
        copyFiles.append({from, to});
        return *this;
    }
    FakeResponse &repeats(const QByteArray &text, double everySeconds, double forSeconds)
    {
        repeatedText = text;
        repeatEverySeconds = everySeconds;
        repeatForSeconds = forSeconds;
        return *this;
    }
    FakeResponse &onTerminal() { requireTerminal = true; return *this; }
};

// A fake libimobiledevice tool: a bash script that answers "-v" with its banner and any other call
// with the first matching response, and logs every call.
struct FakeTool {
    QString banner = QStringLiteral("1.4.0");  // printed for "-v"; empty prints nothing
    bool bannerOnStderr = false;
    QList<FakeResponse> responses;
};

// One logged call of a fake tool.
struct FakeToolCall {
    QStringList arguments;
    bool hasPassword = false;     // BACKUP_PASSWORD was set
    bool hasNewPassword = false;  // BACKUP_PASSWORD_NEW was set
    bool onTerminal = false;
};

// Writes fake tools into a folder (created if needed) and reads their call logs.
class FakeTools {
public:
    explicit FakeTools(QString dir);

    QString dir() const { return _dir; }
    QString install(const QString &name, const FakeTool &tool) const;
    QString path(const QString &name) const;

    // The calls made so far, "-v" probes included, oldest first.
    QList<FakeToolCall> calls(const QString &name) const;
    // The calls other than version probes.
    QList<FakeToolCall> runs(const QString &name) const;

private:
    QString _dir;
};

// A version banner line as the real tools print it.
QString fakeBanner(const QString &name, const QString &version);

}  // namespace lumaret::test
