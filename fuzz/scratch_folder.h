#pragma once

#include <QByteArray>
#include <QString>

namespace lumaret::fuzz {

// A private folder for the whole run, emptied before each input, for targets that read files.
class ScratchFolder final {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    QString path() const { return _path; }
    // Empties the folder, then writes bytes to the relative path (making its folders).
    QString reset(const QString &relative, const QByteArray &bytes) const;
    // Writes bytes to the relative path (making its folders), leaving the rest as it is.
    QString write(const QString &relative, const QByteArray &bytes) const;

private:
    QString _path;
};

}  // namespace lumaret::fuzz
