#pragma once

#include <QString>

#include <stdexcept>

namespace lumaret {

// A file-system failure: a fixed message (such as "Manifest.db absent") and the path it concerns.
// what() is the message alone; screens recognise some failures by it.
class FileSystemError final : public std::runtime_error {
public:
    FileSystemError(const QString &message, const QString &path)
        : std::runtime_error(message.toStdString()), _message(message), _path(path)
    {
    }
    QString message() const { return _message; }
    QString path() const { return _path; }

private:
    QString _message;
    QString _path;
};

}  // namespace lumaret
