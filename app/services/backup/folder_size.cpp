#include "services/backup/backup_service.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaret {

namespace {

// A backup's real layout is flat: the catalogue files, then 256 folders named by two hex digits
// that hold the stored files (a run in progress adds one more level). The walk goes far deeper
// than any backup and holds one descriptor per level, so however the tree is built it keeps a
// few descriptors and little memory, and ends soon.
constexpr std::size_t kMaxSizeDepth = 8;
constexpr qint64 kMaxSizeEntries = 4'000'000;

constexpr int kSizeFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool isDotName(const char *name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// One walk of _dirSize: the open folders from the top down to where it is, each listed through
// its own descriptor and entered by name from the one above, never through a link.
class SizeWalk final {
public:
    SizeWalk(const QString &top, FolderSize &result) : _top(top), _result(result) {}
    ~SizeWalk()
    {
        for (Level &level : _levels)
            ::closedir(level.dir);
    }
    SizeWalk(const SizeWalk &) = delete;
    SizeWalk &operator=(const SizeWalk &) = delete;

    void run(int topFd)
    {
        enter(topFd, {});
        while (!_levels.empty() && !_stopped) {
            errno = 0;
            const dirent *entry = ::readdir(_levels.back().dir);
            if (entry) {
                if (!isDotName(entry->d_name))
                    take(entry);
                continue;
            }
            if (errno != 0)
                unreadable({});
            ::closedir(_levels.back().dir);
            _levels.pop_back();
        }
    }

private:
    struct Level {
        DIR *dir;
        QByteArray name;  // in the folder above; empty for the top
    };

    void enter(int fd, const QByteArray &name)
    {
        DIR *dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            unreadable(name);
            return;
        }
        _levels.push_back({dir, name});
    }

    void take(const dirent *entry)
    {
        if (++_entries > kMaxSizeEntries) {
            _result.cut = true;
            _stopped = true;
            return;
        }
        const int at = ::dirfd(_levels.back().dir);
        if (entry->d_type != DT_DIR && entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN)
            return;
        struct stat st {};
        if (::fstatat(at, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // The folder may be listed but not searched: what it holds cannot be measured.
            if (errno == EACCES)
                unreadable({});
            return;
        }
        if (S_ISREG(st.st_mode)) {
            _result.bytes += qint64(st.st_size);
            return;
        }
        if (!S_ISDIR(st.st_mode))
            return;
        // Too deep for a backup: what lies below is left out, the rest is still measured.
        if (_levels.size() >= kMaxSizeDepth) {
            _result.cut = true;
            return;
        }
        const int fd = ::openat(at, entry->d_name, kSizeFolderFlags);
        if (fd < 0) {
            // Gone since it was listed, or turned into a link: nothing of the backup's.
            if (errno != ENOENT && errno != ELOOP && errno != ENOTDIR)
                unreadable(QByteArray(entry->d_name));
            return;
        }
        enter(fd, QByteArray(entry->d_name));
    }

    // Keeps the first folder that could not be read: the open levels and name below them.
    void unreadable(const QByteArray &name)
    {
        if (!_result.unreadable.isEmpty())
            return;
        QString path = _top;
        for (const Level &level : _levels) {
            if (!level.name.isEmpty())
                path += QLatin1Char('/') + QFile::decodeName(level.name);
        }
        if (!name.isEmpty())
            path += QLatin1Char('/') + QFile::decodeName(name);
        _result.unreadable = path;
    }

    const QString _top;
    FolderSize &_result;
    std::vector<Level> _levels;
    qint64 _entries = 0;
    bool _stopped = false;
};

}  // namespace

FolderSize _dirSize(const QString &dir)
{
    FolderSize result;
    const QString top = QDir::cleanPath(dir);
    const int fd = ::open(QFile::encodeName(top).constData(), kSizeFolderFlags & ~O_NOFOLLOW);
    if (fd < 0) {
        if (errno == EACCES)
            result.unreadable = top;
        return result;
    }
    SizeWalk(top, result).run(fd);
    return result;
}

}  // namespace lumaret
