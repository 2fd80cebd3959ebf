#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

namespace lumaret::test {

// A temporary folder that removes itself; path() joins names below it.
class TempDir {
public:
    TempDir() { _dir.setAutoRemove(true); }
    QString path() const { return _dir.path(); }
    QString path(const QString &rel) const { return _dir.path() + QLatin1Char('/') + rel; }
    QString mkdir(const QString &rel) const
    {
        QDir().mkpath(path(rel));
        return path(rel);
    }
    // Writes a file below the folder (making its folders) and returns its path.
    QString write(const QString &rel, const QByteArray &bytes) const
    {
        const QString file = path(rel);
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        if (out.open(QIODevice::WriteOnly))
            out.write(bytes);
        return file;
    }

private:
    QTemporaryDir _dir;
};

}  // namespace lumaret::test
