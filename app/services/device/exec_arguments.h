#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstring>
#include <vector>

namespace lumaret {

// A NULL-terminated char* array over byte strings that outlive it, for execve(); made before
// fork(), so that the child allocates nothing.
class ExecArguments final {
public:
    explicit ExecArguments(const QStringList &items)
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

// "what: the system's reason", for a ProcessStartError or a start error.
inline QString errnoText(const char *what, int error)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(strerror(error)));
}

}  // namespace lumaret
