#pragma once

#include <QDir>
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

private:
    QTemporaryDir _dir;
};

}  // namespace lumaret::test
