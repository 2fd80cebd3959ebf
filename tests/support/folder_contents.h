#pragma once

#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>

namespace lumaret::test {

// Every name below dir with its content, sorted, so that a test sees anything created, changed or
// removed there.
inline QStringList contentsBelow(const QString &dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        out << path + QLatin1Char('=') +
                   (f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString());
    }
    out.sort();
    return out;
}

}  // namespace lumaret::test
