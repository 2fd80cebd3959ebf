#include "services/base/descriptor_vfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaret {

namespace {

constexpr char kVfsName[] = "lumaret-descriptor";
constexpr char kPrefix[] = "/proc/self/fd/";

struct DescriptorFile {
    sqlite3_file base;
    int fd;
};

int descriptorOf(sqlite3_file *file) { return reinterpret_cast<DescriptorFile *>(file)->fd; }

int closeFile(sqlite3_file *file)
{
    ::close(descriptorOf(file));
    return SQLITE_OK;
}

int readFile(sqlite3_file *file, void *buffer, int amount, sqlite3_int64 offset)
{
    auto *out = static_cast<char *>(buffer);
    int done = 0;
    while (done < amount) {
        const ssize_t got = ::pread(descriptorOf(file), out + done, size_t(amount - done),
                                    off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return SQLITE_IOERR_READ;
        if (got == 0)
            break;
        done += int(got);
    }
    if (done == amount)
        return SQLITE_OK;
    // SQLite relies on the part past the end being zeros.
    std::memset(out + done, 0, size_t(amount - done));
    return SQLITE_IOERR_SHORT_READ;
}

int refuseWrite(sqlite3_file *, const void *, int, sqlite3_int64) { return SQLITE_READONLY; }
int refuseTruncate(sqlite3_file *, sqlite3_int64) { return SQLITE_READONLY; }
int syncNothing(sqlite3_file *, int) { return SQLITE_OK; }

int fileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    struct stat st {};
    if (::fstat(descriptorOf(file), &st) != 0)
        return SQLITE_IOERR_FSTAT;
    *size = sqlite3_int64(st.st_size);
    return SQLITE_OK;
}

// Immutable: no other connection writes, so there is nothing to lock against.
int lockNothing(sqlite3_file *, int) { return SQLITE_OK; }
int noReservedLock(sqlite3_file *, int *reserved)
{
    *reserved = 0;
    return SQLITE_OK;
}
int noFileControl(sqlite3_file *, int, void *) { return SQLITE_NOTFOUND; }
int sectorSize(sqlite3_file *) { return 4096; }
int characteristics(sqlite3_file *) { return SQLITE_IOCAP_IMMUTABLE; }

const sqlite3_io_methods kMethods = {
    .iVersion = 1,
    .xClose = closeFile,
    .xRead = readFile,
    .xWrite = refuseWrite,
    .xTruncate = refuseTruncate,
    .xSync = syncNothing,
    .xFileSize = fileSize,
    .xLock = lockNothing,
    .xUnlock = lockNothing,
    .xCheckReservedLock = noReservedLock,
    .xFileControl = noFileControl,
    .xSectorSize = sectorSize,
    .xDeviceCharacteristics = characteristics,
    .xShmMap = nullptr,
    .xShmLock = nullptr,
    .xShmBarrier = nullptr,
    .xShmUnmap = nullptr,
    .xFetch = nullptr,
    .xUnfetch = nullptr,
};

sqlite3_vfs *baseVfs = nullptr;

// The descriptor named by a name of descriptorDatabaseName, or -1.
int parseDescriptor(const char *name)
{
    if (!name || std::strncmp(name, kPrefix, sizeof kPrefix - 1) != 0)
        return -1;
    const char *digits = name + sizeof kPrefix - 1;
    const char *end = digits + std::strlen(digits);
    int fd = -1;
    const auto [rest, ec] = std::from_chars(digits, end, fd);
    return ec == std::errc() && rest == end && rest != digits ? fd : -1;
}

int openFile(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    if (!(flags & SQLITE_OPEN_MAIN_DB))
        return baseVfs->xOpen(baseVfs, name, file, flags, outFlags);
    file->pMethods = nullptr;
    if (flags & (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE))
        return SQLITE_CANTOPEN;
    const int held = parseDescriptor(name);
    if (held < 0)
        return SQLITE_CANTOPEN;
    const int fd = ::fcntl(held, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return SQLITE_CANTOPEN;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return SQLITE_CANTOPEN;
    }
    reinterpret_cast<DescriptorFile *>(file)->fd = fd;
    file->pMethods = &kMethods;
    if (outFlags)
        *outFlags = SQLITE_OPEN_READONLY;
    return SQLITE_OK;
}

// The name is the descriptor's and must stay as it is: the default file system would resolve
// /proc/self/fd/N, a link to the path the descriptor was opened by, back to that path.
int keepName(sqlite3_vfs *, const char *name, int size, char *out)
{
    const size_t length = std::strlen(name);
    if (size <= 0 || length >= size_t(size))
        return SQLITE_CANTOPEN;
    std::memcpy(out, name, length + 1);
    return SQLITE_OK;
}

}  // namespace

const char *descriptorVfs()
{
    static const bool registered = [] {
        baseVfs = sqlite3_vfs_find(nullptr);
        if (!baseVfs)
            return false;
        // Everything but opening the database and naming it is the default file system's.
        static sqlite3_vfs own = *baseVfs;
        own.zName = kVfsName;
        own.pNext = nullptr;
        own.szOsFile = std::max(baseVfs->szOsFile, int(sizeof(DescriptorFile)));
        own.xOpen = openFile;
        own.xFullPathname = keepName;
        return sqlite3_vfs_register(&own, 0) == SQLITE_OK;
    }();
    return registered ? kVfsName : nullptr;
}

QByteArray descriptorDatabaseName(int fd) { return kPrefix + QByteArray::number(fd); }

}  // namespace lumaret
