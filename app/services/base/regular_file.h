#pragma once

#include "services/base/owned_fd.h"

#include <QByteArray>
#include <QString>

class QFile;

namespace lumaret {

// Reading files the program does not control: a backup's, the library's, the assistant's
// history, the preferences, a selection file. Each is opened without waiting (a pipe never holds
// the open up) and used only when the open descriptor is a regular file: a pipe, a device (a
// link to /dev/zero), a folder or a socket is refused at once, and sizes are those of the file
// actually open, never of whatever the path names a moment later.

// Whether the last component of a path may be a symbolic link. Files of a backup and the
// program's own data never are; a file the user names may be.
enum class Links { Refuse, Follow };

// The FileSystemError message of a path that names something other than a regular file.
QString notRegularFileText();

// One regular file open for reading. Any thread; move-only; closes on destruction.
class RegularFile final {
public:
    // Throws FileSystemError (path: path): notRegularFileText() when the path names a pipe, a
    // device, a folder, a socket, or with Links::Refuse a symbolic link; "lecture impossible"
    // when it cannot be opened at all (absent, not allowed).
    explicit RegularFile(const QString &path, Links links = Links::Refuse);
    // Takes over fd, a descriptor already opened (without waiting) by whoever found the file;
    // path names it in errors. Throws as above when fd is not a regular file (and closes it).
    RegularFile(OwnedFd fd, const QString &path);
    ~RegularFile();
    RegularFile(RegularFile &&other) noexcept;
    RegularFile &operator=(RegularFile &&other) noexcept;
    RegularFile(const RegularFile &) = delete;
    RegularFile &operator=(const RegularFile &) = delete;

    // The size of the open file when it was opened.
    qint64 size() const { return _size; }
    // The path it was opened by, for messages.
    QString path() const { return _path; }
    // The open descriptor, still owned by this object (-1 after handTo): for reopening the very
    // file that was checked through /proc/self/fd.
    int descriptor() const { return _fd; }

    // Up to n bytes from the current position, fewer at the end of the file. Throws
    // FileSystemError "lecture impossible".
    QByteArray read(qint64 n);
    // The whole file. Throws FileSystemError "fichier trop volumineux" when its size is above
    // maxBytes, "lecture impossible" when reading fails. A file that grows meanwhile is read up
    // to its size at opening and no further.
    QByteArray readAll(qint64 maxBytes);

    // Hands the open file over to `file` (opened read-only on it, and closing it), for code that
    // reads through QIODevice. Afterwards this object holds nothing. Throws FileSystemError
    // "lecture impossible" when QFile refuses it.
    void handTo(QFile &file);

private:
    // Keeps _fd only when it is a regular file; closes it and throws otherwise.
    void checkOpened();

    QString _path;
    int _fd = -1;
    qint64 _size = 0;
};

// RegularFile(path, links).readAll(maxBytes).
QByteArray readRegularFile(const QString &path, qint64 maxBytes, Links links = Links::Refuse);

// The first n bytes of a regular file (all of a shorter one). Throws as RegularFile does.
QByteArray readRegularFileHead(const QString &path, qint64 n, Links links = Links::Refuse);

// Whether path names a regular file itself, not through a symbolic link. Any thread.
bool isRegularFileNoFollow(const QString &path);

}  // namespace lumaret
