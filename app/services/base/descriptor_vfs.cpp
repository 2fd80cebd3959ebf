/*
 * Registers an SQLite file system that is a copy of the default one with its open and full-path
 * steps replaced. A main database's name carries a descriptor number: descriptorDatabaseName
 * writes it, descriptorFullPathname passes it through unchanged, and descriptorOpen parses it,
 * duplicates the descriptor and attaches kDescriptorMethods. From then on SQLite reads through
 * that table, whose write and truncate calls refuse and whose locks do nothing. databaseDescriptor
 * recognises such a connection by the same table.
 */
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

constexpr char kDescriptorVfsName[] = "lumaret-descriptor";
constexpr char kDescriptorPrefix[] = "/proc/self/fd/";

// SQLite allocates this block and passes it around as a sqlite3_file pointer, so base must stay
// the first member for the casts to hold.
struct DescriptorFile {
    sqlite3_file base;
    int fd;
};

int heldDescriptorOf(sqlite3_file *file) { return reinterpret_cast<DescriptorFile *>(file)->fd; }

int descriptorClose(sqlite3_file *file)
{
    ::close(heldDescriptorOf(file));
    return SQLITE_OK;
}

// Loops because pread may return less than asked. Reading 100 bytes at offset 4000 of a 4050-byte
// file gets 50, then 0 at the end; the other 50 are zeroed and the result is a short read, which
// SQLite tells apart from an I/O error.
int descriptorRead(sqlite3_file *file, void *buffer, int amount, sqlite3_int64 offset)
{
    auto *out = static_cast<char *>(buffer);
    int done = 0;
    while (done < amount) {
        // pread leaves the file offset alone; the duplicate shares that offset with the descriptor
        // it was made from.
        const ssize_t got = ::pread(heldDescriptorOf(file), out + done, size_t(amount - done),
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

int descriptorWrite(sqlite3_file *, const void *, int, sqlite3_int64) { return SQLITE_READONLY; }
int descriptorTruncate(sqlite3_file *, sqlite3_int64) { return SQLITE_READONLY; }
int descriptorSync(sqlite3_file *, int) { return SQLITE_OK; }

int descriptorFileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    struct stat st {};
    if (::fstat(heldDescriptorOf(file), &st) != 0)
        return SQLITE_IOERR_FSTAT;
    *size = sqlite3_int64(st.st_size);
    return SQLITE_OK;
}

// Immutable: no other connection writes, so there is nothing to lock against.
int descriptorLock(sqlite3_file *, int) { return SQLITE_OK; }
int descriptorReservedLock(sqlite3_file *, int *reserved)
{
    *reserved = 0;
    return SQLITE_OK;
}
// Handles no operation itself. SQLite answers SQLITE_FCNTL_FILE_POINTER before asking the file, so
// databaseDescriptor still works.
int descriptorFileControl(sqlite3_file *, int, void *) { return SQLITE_NOTFOUND; }
int descriptorSectorSize(sqlite3_file *) { return 4096; }
int descriptorCharacteristics(sqlite3_file *) { return SQLITE_IOCAP_IMMUTABLE; }

// Version 1 tells SQLite that the shared-memory and fetch entries are not offered, so it never
// calls the null ones.
const sqlite3_io_methods kDescriptorMethods = {
    .iVersion = 1,
    .xClose = descriptorClose,
    .xRead = descriptorRead,
    .xWrite = descriptorWrite,
    .xTruncate = descriptorTruncate,
    .xSync = descriptorSync,
    .xFileSize = descriptorFileSize,
    .xLock = descriptorLock,
    .xUnlock = descriptorLock,
    .xCheckReservedLock = descriptorReservedLock,
    .xFileControl = descriptorFileControl,
    .xSectorSize = descriptorSectorSize,
    .xDeviceCharacteristics = descriptorCharacteristics,
    .xShmMap = nullptr,
    .xShmLock = nullptr,
    .xShmBarrier = nullptr,
    .xShmUnmap = nullptr,
    .xFetch = nullptr,
    .xUnfetch = nullptr,
};

// Set by descriptorVfs before it registers the file system, so descriptorOpen never finds it null.
sqlite3_vfs *defaultVfs = nullptr;

// The descriptor named by a name of descriptorDatabaseName, or -1.
int parseDescriptorName(const char *name)
{
    if (!name || std::strncmp(name, kDescriptorPrefix, sizeof kDescriptorPrefix - 1) != 0)
        return -1;
    const char *digits = name + sizeof kDescriptorPrefix - 1;
    const char *end = digits + std::strlen(digits);
    int fd = -1;
    const auto [rest, ec] = std::from_chars(digits, end, fd);
    // The whole rest of the name must be one number that fits an int: "/proc/self/fd/12" gives 12,
    // while "12x", an empty tail or an overflowing number gives -1.
    return ec == std::errc() && rest == end && rest != digits ? fd : -1;
}

int descriptorOpen(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    // Journals and temporary files take this way out, and the default file system then fills in
    // the file's methods itself.
    if (!(flags & SQLITE_OPEN_MAIN_DB))
        return defaultVfs->xOpen(defaultVfs, name, file, flags, outFlags);
    // SQLite calls xClose on a failed open when the methods are set, so they stay null until the
    // descriptor is really held.
    file->pMethods = nullptr;
    if (flags & (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE))
        return SQLITE_CANTOPEN;
    const int held = parseDescriptorName(name);
    if (held < 0)
        return SQLITE_CANTOPEN;
    // The connection owns this duplicate and descriptorClose closes it; the caller's descriptor is
    // untouched.
    const int fd = ::fcntl(held, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return SQLITE_CANTOPEN;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return SQLITE_CANTOPEN;
    }
    reinterpret_cast<DescriptorFile *>(file)->fd = fd;
    file->pMethods = &kDescriptorMethods;
    if (outFlags)
        *outFlags = SQLITE_OPEN_READONLY;
    return SQLITE_OK;
}

// The name is the descriptor's and must stay as it is: the default file system would resolve
// /proc/self/fd/N, a link to the path the descriptor was opened by, back to that path.
int descriptorFullPathname(sqlite3_vfs *, const char *name, int size, char *out)
{
    const size_t length = std::strlen(name);
    // The terminating zero needs room too, so a name of exactly size characters is refused.
    if (size <= 0 || length >= size_t(size))
        return SQLITE_CANTOPEN;
    std::memcpy(out, name, length + 1);
    return SQLITE_OK;
}

}  // namespace

const char *descriptorVfs()
{
    // Runs once even with several threads calling; a failure is remembered and not tried again.
    static const bool registered = [] {
        defaultVfs = sqlite3_vfs_find(nullptr);
        if (!defaultVfs)
            return false;
        // Everything but opening the database and naming it is the default file system's.
        static sqlite3_vfs own = *defaultVfs;
        own.zName = kDescriptorVfsName;
        own.pNext = nullptr;
        // SQLite allocates this many bytes per file before xOpen decides whose file it is, so the
        // block must fit the larger of the two structures.
        own.szOsFile = std::max(defaultVfs->szOsFile, int(sizeof(DescriptorFile)));
        own.xOpen = descriptorOpen;
        own.xFullPathname = descriptorFullPathname;
        // The 0 registers it without making it the default, so other connections keep theirs.
        return sqlite3_vfs_register(&own, 0) == SQLITE_OK;
    }();
    return registered ? kDescriptorVfsName : nullptr;
}

QByteArray descriptorDatabaseName(int fd) { return kDescriptorPrefix + QByteArray::number(fd); }

int databaseDescriptor(sqlite3 *db)
{
    sqlite3_file *file = nullptr;
    // The cast below is valid only for files opened here, which the table's address proves.
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        file->pMethods != &kDescriptorMethods)
        return -1;
    return heldDescriptorOf(file);
}

}  // namespace lumaret
