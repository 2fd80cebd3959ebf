/*
 * Helpers for tests that work on the history folder. A ScopedDataHome redirects XDG_DATA_HOME for
 * the whole process, so it has to exist before the tested code looks the folder up and outlive its
 * use. The free functions then wait for futures, move raw bytes in and out of files, and build
 * entries that are alike except for question and time.
 */
#pragma once

#include "services/assistant/ai_history_entry.h"
#include "support/temp_home.h"

#include <QByteArray>
#include <QFile>
#include <QFuture>

namespace lumaret::test {

// Points the history folder at a temporary data folder for the life of the object.
class ScopedDataHome final {
public:
    ScopedDataHome() : _previous(qgetenv("XDG_DATA_HOME")), _had(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(_dir.path(QStringLiteral("data"))));
    }
    ~ScopedDataHome()
    {
        if (_had)
            qputenv("XDG_DATA_HOME", _previous);
        else
            qunsetenv("XDG_DATA_HOME");
    }
    const TempDir &dir() const { return _dir; }

private:
    TempDir _dir;
    QByteArray _previous;
    // Tells an unset variable from one set to an empty value: qgetenv gives the same empty bytes
    // for both, but the destructor must unset the first and restore the second.
    bool _had;
};

template <typename T>
T await(QFuture<T> future)
{
    // Blocks without running this thread's event loop, so a future whose work needs that loop
    // would not finish here.
    future.waitForFinished();
    if constexpr (!std::is_void_v<T>)
        return future.result();
}

inline QByteArray readAll(const QString &path)
{
    // A file that cannot be opened gives the same empty bytes as an empty file.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

// An entry at a local time "yyyy-MM-ddTHH:mm:ss.zzz" whose id is its question.
inline AiHistoryEntry makeEntry(const QString &question, const QString &at, int micros = 0)
{
    AiHistoryEntry e;
    e.id = question;
    e.at = QDateTime::fromString(at, Qt::ISODateWithMs);
    e.atMicros = micros;
    e.cat = QStringLiteral("whatsapp");
    e.convoKey = QStringLiteral("conv-1");
    e.convoTitle = QStringLiteral("Alex Martin");
    e.question = question;
    e.answer = QStringLiteral("**Total** : 120 € [#4]");
    e.scope = QStringLiteral("42 messages analysed");
    e.cited.insert(4, CitedMessage{QStringLiteral("2024-03-05 14:07:09"), QStringLiteral("Loyer de mars"),
                                   QStringLiteral("reçu")});
    e.cited.insert(5, CitedMessage{QStringLiteral("2024-03-05 14:09:00"), std::nullopt,
                                   QStringLiteral("envoyé")});
    return e;
}

}  // namespace lumaret::test
