#pragma once

#include <QByteArray>
#include <QFile>

namespace lumaret::test {

// Peak resident memory of this process since it started, in KiB (VmHWM resets on exec, unlike the
// rusage figure, which a child inherits from its parent's fork); 0 when it cannot be read.
inline long peakResidentKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

}  // namespace lumaret::test
