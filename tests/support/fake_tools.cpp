/*
 * Generates bash scripts that stand in for command-line tools and reads back what they were called
 * with. install() turns a FakeTool into one script, with a block from responseBlock() for each
 * response and side files for the output bytes. When run, the script appends a line to its log
 * before it decides on an answer, and calls() later parses that line, so the two must agree on the
 * log format. The script, its log and its side files share one path prefix, which keeps tools of
 * different names apart.
 */
#include "fake_tools.h"

#include <QDir>
#include <QFile>
#include <QtMath>

namespace lumaret::test {

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
}

// Single-quoted for bash.
QString quoted(const QString &s)
{
    QString q = s;
    // A single quote cannot be escaped inside single quotes, so the string is closed, an escaped
    // quote added and the string reopened: it's becomes 'it'\''s'.
    q.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

// Writes the body of one matched response. Output bytes go to side files that the script prints
// with cat, so binary data needs no shell quoting. The order of the steps is the order in which a
// caller sees them: the terminal check and delay first, then files, output, repeated text and
// errors.
QString responseBlock(const QString &dataPrefix, const FakeResponse &r)
{
    QString block;
    if (r.requireTerminal)
        block += QStringLiteral("  [ -t 1 ] || { echo 'not a terminal' >&2; exit 70; }\n");
    if (r.delaySeconds > 0)
        block += QStringLiteral("  sleep %1\n").arg(r.delaySeconds);
    if (!r.createFile.isEmpty())
        block += QStringLiteral("  mkdir -p \"$(dirname %1)\"; : > %1\n").arg(quoted(r.createFile));
    for (const auto &[from, to] : r.copyFiles)
        block += QStringLiteral("  mkdir -p \"$(dirname %2)\"; cp %1 %2\n").arg(quoted(from), quoted(to));
    for (int i = 0; i < r.stdoutParts.size(); ++i) {
        // The pause falls between parts only: three parts give two pauses, and none comes before
        // the first.
        if (i > 0 && r.pauseSeconds > 0)
            block += QStringLiteral("  sleep %1\n").arg(r.pauseSeconds);
        const QString part = dataPrefix + QStringLiteral(".out%1").arg(i);
        writeFile(part, r.stdoutParts[i]);
        block += QStringLiteral("  cat %1\n").arg(quoted(part));
    }
    if (!r.repeatedText.isEmpty()) {
        // Both printf and the pause (a read from a pipe that nobody writes) are bash's own: the
        // writes come at a steady pace, with no pause of a fork between them.
        QString text = QString::fromLatin1(r.repeatedText.toPercentEncoding());
        // Each encoded byte becomes a printf escape: a carriage return goes from %0D to \x0D. No
        // percent sign is left for printf to take as a format, and a quote in the text cannot end
        // the quoted string.
        text.replace(QLatin1Char('%'), QStringLiteral("\\x"));
        // Opening the pipe for both reading and writing keeps a writer on it, so the timed read
        // waits out its time instead of meeting end of file at once.
        if (r.repeatEverySeconds > 0)
            block += QStringLiteral("  exec {NOTHING}<> <(:)\n");
        // Bash counts SECONDS in whole numbers, so the duration is rounded up: 1.5 runs as 2.
        block += QStringLiteral("  END=$((SECONDS + %1))\n  while (( SECONDS < END )); do printf '%2'%3; done\n")
                     .arg(qCeil(r.repeatForSeconds))
                     .arg(text, r.repeatEverySeconds > 0
                                    ? QStringLiteral("; read -r -t %1 -u $NOTHING").arg(r.repeatEverySeconds)
                                    : QString());
    }
    if (!r.stderrText.isEmpty()) {
        writeFile(dataPrefix + QStringLiteral(".err"), r.stderrText);
        block += QStringLiteral("  cat %1 >&2\n").arg(quoted(dataPrefix + QStringLiteral(".err")));
    }
    // Leaving here is what makes the first matching response win; later blocks are not reached.
    block += QStringLiteral("  exit %1\n").arg(r.exitCode);
    return block;
}

}  // namespace

QString fakeBanner(const QString &name, const QString &version)
{
    return name + QLatin1Char(' ') + version;
}

FakeTools::FakeTools(QString dir) : _dir(std::move(dir))
{
    QDir().mkpath(_dir);
}

QString FakeTools::path(const QString &name) const
{
    return QDir(_dir).filePath(name);
}

QString FakeTools::install(const QString &name, const FakeTool &tool) const
{
    const QString script = path(name);
    const QString log = script + QStringLiteral(".log");
    QString text = QStringLiteral("#!/bin/bash\n");
    // One line per call: flags, then the arguments separated by US characters.
    text += QStringLiteral("TTY=; [ -t 1 ] && TTY=T\n");
    // The + expansions yield their letter when the variable is set, even to an empty value, and
    // the password itself stays out of the log.
    text += QStringLiteral("{ printf '%s%s%s\\t' \"${BACKUP_PASSWORD+P}\" \"${BACKUP_PASSWORD_NEW+N}\" "
                           "\"$TTY\"; printf '%s\\037' \"$@\"; echo; } >> %1\n")
                .arg(quoted(log));
    text += QStringLiteral("if [ \"$#\" -eq 1 ] && [ \"$1\" = -v ]; then\n");
    if (!tool.banner.isEmpty())
        text += QStringLiteral("  echo %1%2\n")
                    .arg(quoted(tool.banner), tool.bannerOnStderr ? QStringLiteral(" >&2") : QString());
    text += QStringLiteral("  exit 0\nfi\n");
    // The spaces around the arguments let a response ask for a whole word: " backup " matches the
    // first or last argument too, but not "backup2".
    text += QStringLiteral("ARGS=\" $* \"\n");
    for (int i = 0; i < tool.responses.size(); ++i) {
        const FakeResponse &r = tool.responses[i];
        // Quoting the text makes bash compare it literally, so a * or ? in it is no wildcard.
        text += QStringLiteral("if [[ \"$ARGS\" == *%1* ]]; then\n").arg(quoted(r.whenArgsContain));
        text += responseBlock(script + QStringLiteral(".r%1").arg(i), r);
        text += QStringLiteral("fi\n");
    }
    text += QStringLiteral("exit 0\n");
    writeFile(script, text.toUtf8());
    QFile::setPermissions(script, QFile::permissions(script) | QFile::ExeOwner | QFile::ExeUser);
    // Installing a tool again under the same name starts with no recorded calls.
    QFile::remove(log);
    return script;
}

QList<FakeToolCall> FakeTools::calls(const QString &name) const
{
    QFile f(path(name) + QStringLiteral(".log"));
    QList<FakeToolCall> out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        // Skips the empty piece that split() leaves after the final newline.
        if (tab < 0)
            continue;
        const QByteArray flags = line.left(tab);
        FakeToolCall call;
        call.hasPassword = flags.contains('P');
        call.hasNewPassword = flags.contains('N');
        call.onTerminal = flags.contains('T');
        QList<QByteArray> args = line.mid(tab + 1).split('\x1f');
        args.removeLast();  // after the last separator
        for (const QByteArray &a : args)
            call.arguments << QString::fromUtf8(a);
        out << call;
    }
    return out;
}

QList<FakeToolCall> FakeTools::runs(const QString &name) const
{
    QList<FakeToolCall> out;
    // Only a call whose whole argument list is "-v" counts as a probe; "-v" beside other arguments
    // is kept.
    for (const FakeToolCall &c : calls(name))
        if (c.arguments != QStringList{QStringLiteral("-v")})
            out << c;
    return out;
}

}  // namespace lumaret::test
