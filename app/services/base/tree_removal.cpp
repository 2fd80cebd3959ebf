#include "tree_removal.h"

#include "services/base/owned_fd.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace lumaret {

namespace {

// Folders kept open at once, however deep the tree; those further up are closed meanwhile and
// found again through "..", checked to be the same folder.
constexpr std::size_t kOpenLevels = 16;

constexpr int kListFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

using Identity = std::pair<dev_t, ino_t>;

Identity identityOf(const struct stat &st) { return {st.st_dev, st.st_ino}; }

bool isSingleName(const QByteArray &name)
{
    return !name.isEmpty() && !name.contains('/') && name != "." && name != "..";
}

bool isDotEntry(const char *name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Whether the folder open at fd lies on device and is not itself where a file system is mounted
// (a bind mount from the same device shows only that way).
bool onDeviceNotMounted(int fd, dev_t device)
{
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_INO, &sx) != 0 ||
        makedev(sx.stx_dev_major, sx.stx_dev_minor) != device)
        return false;
    return (sx.stx_attributes_mask & sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) == 0;
}

// The folder name inside parent opened for listing, never through a link, when it lies on device
// and no file system is mounted there. A folder of this user the owner may not read gets the
// rights through a descriptor of its own, never by name, so the change lands on that very folder.
OwnedFd openReadable(int parent, const char *name, dev_t device)
{
    OwnedFd fd(::openat(parent, name, kListFlags));
    if (fd.valid() || errno != EACCES)
        return fd;
    const OwnedFd handle(::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!handle.valid() || ::fstat(handle.get(), &st) != 0 || st.st_uid != ::geteuid() ||
        !onDeviceNotMounted(handle.get(), device))
        return OwnedFd();
    // fchmod refuses a path-only descriptor; its entry under /proc/self/fd is the same folder.
    const std::string self = "/proc/self/fd/" + std::to_string(handle.get());
    if (::chmod(self.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0)
        return OwnedFd();
    return OwnedFd(::openat(handle.get(), ".", kListFlags));
}

// As openReadable, with the folder's status in st; invalid for a folder on another device or
// where a file system is mounted. The owner's rights are made whole, since removing entries needs
// write and search rights and the folder is going anyway.
OwnedFd openFolder(int parent, const char *name, dev_t device, struct stat *st)
{
    OwnedFd fd = openReadable(parent, name, device);
    if (!fd.valid() || ::fstat(fd.get(), st) != 0 || !S_ISDIR(st->st_mode) ||
        !onDeviceNotMounted(fd.get(), device))
        return OwnedFd();
    if (st->st_uid == ::geteuid() && (st->st_mode & S_IRWXU) != S_IRWXU)
        ::fchmod(fd.get(), (st->st_mode & 07777) | S_IRWXU);
    return fd;
}

// One removal: the folders from the top one down to where it works, each listed through its own
// descriptor. Levels above the deepest kOpenLevels are closed and reopened on the way back.
class TreeWalk final {
public:
    TreeWalk(dev_t device, TreeRemains *remains) : _device(device), _remains(remains) {}
    ~TreeWalk();
    TreeWalk(const TreeWalk &) = delete;
    TreeWalk &operator=(const TreeWalk &) = delete;

    // Removes the folder name of parent, open at fd with status st.
    bool run(int parent, const char *name, OwnedFd fd, const struct stat &st);

private:
    struct Level {
        DIR *dir = nullptr;  // null while closed
        Identity id;
        std::string name;     // in the folder above
        bool failed = false;  // something in it stays
    };

    bool enter(OwnedFd fd, const struct stat &st, const char *name);
    void removeEntry(std::size_t at, const dirent *entry);
    void removeFolderEntry(std::size_t at, const char *name);
    bool leave(int topParent);
    bool reopen(Level &level, int childFd);
    // Tells that name, in the folder dir below the first depth levels, stays (once, however often
    // it is met again).
    void stays(int dir, std::size_t depth, const char *name);
    void stays(std::size_t at, const char *name) { stays(::dirfd(_levels[at].dir), at + 1, name); }

    const dev_t _device;
    TreeRemains *const _remains;  // null when nobody asks
    std::set<Identity> _told;
    std::vector<Level> _levels;
    std::size_t _open = 0;
    // Folders that could not be emptied: not entered again when their parent is listed anew.
    std::set<Identity> _kept;
    bool _topGone = false;
};

TreeWalk::~TreeWalk()
{
    for (Level &level : _levels) {
        if (level.dir)
            ::closedir(level.dir);
    }
}

bool TreeWalk::run(int parent, const char *name, OwnedFd fd, const struct stat &st)
{
    if (!enter(std::move(fd), st, name))
        return false;
    while (!_levels.empty()) {
        errno = 0;
        const dirent *entry = ::readdir(_levels.back().dir);
        if (entry) {
            if (!isDotEntry(entry->d_name))
                removeEntry(_levels.size() - 1, entry);
            continue;
        }
        if (errno != 0)
            _levels.back().failed = true;
        // A folder further up that is no longer where it was: stop rather than guess.
        if (!leave(parent))
            return false;
    }
    return _topGone;
}

bool TreeWalk::enter(OwnedFd fd, const struct stat &st, const char *name)
{
    DIR *dir = ::fdopendir(fd.get());
    if (!dir)
        return false;
    fd.release();
    if (_open == kOpenLevels) {
        Level &oldest = _levels[_levels.size() - _open];
        ::closedir(oldest.dir);
        oldest.dir = nullptr;
        --_open;
    }
    _levels.push_back({dir, identityOf(st), name, false});
    ++_open;
    return true;
}

void TreeWalk::removeEntry(std::size_t at, const dirent *entry)
{
    const int dir = ::dirfd(_levels[at].dir);
    const char *name = entry->d_name;
    if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) {
        if (::unlinkat(dir, name, 0) == 0 || errno == ENOENT)
            return;
        // Turned into a folder since it was listed.
        if (errno != EISDIR) {
            _levels[at].failed = true;
            stays(at, name);
            return;
        }
    }
    removeFolderEntry(at, name);
}

void TreeWalk::removeFolderEntry(std::size_t at, const char *name)
{
    const int dir = ::dirfd(_levels[at].dir);
    struct stat st {};
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        _levels[at].failed = _levels[at].failed || errno != ENOENT;
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        if (st.st_dev != _device || _kept.count(identityOf(st)) != 0) {
            _levels[at].failed = true;
            if (st.st_dev != _device)
                stays(at, name);
            return;
        }
        // An empty folder goes at once, without a descriptor.
        if (::unlinkat(dir, name, AT_REMOVEDIR) == 0 || errno == ENOENT)
            return;
        struct stat opened {};
        OwnedFd fd = openFolder(dir, name, _device, &opened);
        if (fd.valid()) {
            if (_kept.count(identityOf(opened)) != 0 || !enter(std::move(fd), opened, name))
                _levels[at].failed = true;
            return;
        }
        // Exchanged for something else since, or a mount point: looked at again below.
        if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            _levels[at].failed = _levels[at].failed || errno != ENOENT;
            return;
        }
        if (S_ISDIR(st.st_mode)) {
            _kept.insert(identityOf(st));
            _levels[at].failed = true;
            stays(at, name);
            return;
        }
    }
    // A link (removed itself), a file, a fifo, a socket or a device node.
    if (::unlinkat(dir, name, 0) != 0 && errno != ENOENT) {
        _levels[at].failed = true;
        stays(at, name);
    }
}

void TreeWalk::stays(int dir, std::size_t depth, const char *name)
{
    struct stat st {};
    if (!_remains || ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !_told.insert(identityOf(st)).second)
        return;
    if (_remains->named.size() < TreeRemains::kNamed) {
        QByteArray path;
        for (std::size_t i = 0; i < depth; ++i)
            path += QByteArray::fromStdString(_levels[i].name) + '/';
        _remains->named.append(QFile::decodeName(path + name));
    }
    ++_remains->count;
}

bool TreeWalk::leave(int topParent)
{
    Level done = std::move(_levels.back());
    _levels.pop_back();
    --_open;
    int above = topParent;
    if (!_levels.empty()) {
        Level &up = _levels.back();
        if (!up.dir && !reopen(up, ::dirfd(done.dir))) {
            ::closedir(done.dir);
            return false;
        }
        above = ::dirfd(up.dir);
    }
    ::closedir(done.dir);
    // By name, but only an empty folder can go this way: whatever took the name meanwhile loses
    // nothing it holds.
    const bool gone = !done.failed && (::unlinkat(above, done.name.c_str(), AT_REMOVEDIR) == 0 ||
                                       errno == ENOENT);
    // A folder whose entries all went but which itself refused; one that kept entries is told by
    // them.
    if (!gone && !done.failed)
        stays(above, _levels.size(), done.name.c_str());
    if (!gone) {
        _kept.insert(done.id);
        if (!_levels.empty())
            _levels.back().failed = true;
    }
    if (_levels.empty())
        _topGone = gone;
    return true;
}

bool TreeWalk::reopen(Level &level, int childFd)
{
    OwnedFd fd(::openat(childFd, "..", kListFlags));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || identityOf(st) != level.id)
        return false;
    DIR *dir = ::fdopendir(fd.get());
    if (!dir)
        return false;
    fd.release();
    // Listed from the start again: what went is gone, what failed is tried once more, and the
    // folders kept are skipped.
    level.dir = dir;
    ++_open;
    return true;
}

bool removeEntryAt(int parent, const char *name, TreeRemains *remains)
{
    // A few looks: the entry may change kind between the look and the removal.
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct stat st {};
        if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                return true;
            break;
        }
        if (!S_ISDIR(st.st_mode)) {
            if (::unlinkat(parent, name, 0) == 0 || errno == ENOENT)
                return true;
            if (errno != EISDIR)
                break;
            continue;
        }
        // A file system mounted there is not ours to empty.
        struct stat above {};
        if (::fstat(parent, &above) != 0 || st.st_dev != above.st_dev)
            break;
        struct stat opened {};
        OwnedFd fd = openFolder(parent, name, above.st_dev, &opened);
        if (!fd.valid())
            continue;
        TreeWalk walk(opened.st_dev, remains);
        if (walk.run(parent, name, std::move(fd), opened))
            return true;
        // A walk that stopped because a folder above moved names nothing below.
        if (remains && remains->count > 0)
            return false;
        break;
    }
    if (remains) {
        remains->named = QStringList{QFile::decodeName(name)};
        remains->count = 1;
    }
    return false;
}

}  // namespace

bool removeTreeAt(int dirfd, const QString &name, TreeRemains *remains)
{
    const QByteArray native = QFile::encodeName(name);
    return isSingleName(native) && removeEntryAt(dirfd, native.constData(), remains);
}

bool removeTree(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    const qsizetype slash = clean.lastIndexOf(u'/');
    const QByteArray name = QFile::encodeName(clean.mid(slash + 1));
    if (!isSingleName(name))
        return false;
    const QString parent = slash < 0    ? QStringLiteral(".")
                           : slash == 0 ? QStringLiteral("/")
                                        : clean.left(slash);
    // Only looked in and removed from, so a folder this user may search but not list will do.
    const OwnedFd dir(
        ::open(QFile::encodeName(parent).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return errno == ENOENT || errno == ENOTDIR;
    return removeEntryAt(dir.get(), name.constData(), nullptr);
}

QStringList entriesAt(int folder)
{
    QStringList names;
    const int listing = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR *dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0)
            ::close(listing);
        return names;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(QFile::decodeName(name));
    }
    ::closedir(dir);
    return names;
}

bool removeTreeUnlessHeldAt(int parent, const QString &name)
{
    const QByteArray native = QFile::encodeName(name);
    if (!isSingleName(native))
        return false;
    const OwnedFd fd(
        ::openat(parent, native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        // A link or a file has no business here: it goes, and what it points to stays.
        return (errno == ELOOP || errno == ENOTDIR) && ::unlinkat(parent, native.constData(), 0) == 0;
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    return removeEntryAt(parent, native.constData(), nullptr);
}

}  // namespace lumaret
