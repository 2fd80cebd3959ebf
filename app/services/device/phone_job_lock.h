#pragma once

#include "services/base/message_error.h"

#include <QString>

#include <optional>

namespace lumaret {

// Another Lumaret process runs a backup, a restore or an encryption switch of this phone.
// message() is the catalogue's text saying so.
class PhoneBusyError final : public MessageError {
public:
    using MessageError::MessageError;
};

// What a holder of a phone's lock is doing with it.
enum class PhoneJobKind {
    Backup,      // a backup writes into the phone's library folder
    Restore,     // a restore reads a backup onto the phone
    Encryption,  // the phone's backup encryption is switched
    Removal,     // the phone's library folder is being deleted
};

// The right to run device jobs on one phone, shared by every Lumaret process of the user: an
// exclusive open-file-description lock on a file named after the phone in a lock folder, held as
// long as this object lives (moves keep it) and released by the kernel when the process dies,
// however it dies. The file itself stays: removing it would let two processes lock two different
// files. Byte 0 of the file is the phone; the byte after it for each PhoneJobKind is locked
// first by a job of that kind, so that anyone can tell which job holds the phone without taking
// anything (holder).
class PhoneJobLock final {
public:
    // Takes the lock of udid inside dir without waiting, for a job of kind. dir is made when missing (mode 0700) and
    // must be the user's alone: a real folder, not a link, owned by the user, with no rights for
    // anyone else; the lock file is opened without following a link and must be a plain file of
    // the user's. Throws PhoneBusyError with busyText when another process holds it, and
    // FileSystemError when the folder or the lock file cannot be made or is not as said. Blocks
    // on the file system only: call it from a worker.
    static PhoneJobLock take(const QString &dir, const QString &udid, const QString &busyText,
                             PhoneJobKind kind = PhoneJobKind::Backup);

    // Which job holds udid's lock in dir now, nullopt when none does (or no lock file exists).
    // Only asks the kernel whether the lock could be taken: never takes it, even for a moment, so
    // a job starting at the same time is never refused because of it. A lock held by this process
    // counts too. Never throws; blocks on the file system only: call it from a worker.
    static std::optional<PhoneJobKind> holder(const QString &dir, const QString &udid);

    // The lock file of udid in dir: a digest of the udid, so any udid gives a short, plain name.
    static QString path(const QString &dir, const QString &udid);

    // The user's lock folder, made when missing, where every process of the user finds it
    // whatever its TMPDIR and no other user can put anything: Lumaret/phone-locks inside
    // $XDG_RUNTIME_DIR when that is the user's private folder (a real folder, owned by the user,
    // mode 0700), else inside the cache home ($XDG_CACHE_HOME, or ~/.cache). A folder on the way
    // that is a link, someone else's or open to others is neither used nor followed: the next
    // place is taken. Throws FileSystemError when none can be made. Any thread.
    static QString defaultDir();

    PhoneJobLock(PhoneJobLock &&other) noexcept;
    PhoneJobLock &operator=(PhoneJobLock &&other) noexcept;
    PhoneJobLock(const PhoneJobLock &) = delete;
    PhoneJobLock &operator=(const PhoneJobLock &) = delete;
    ~PhoneJobLock();

private:
    explicit PhoneJobLock(int fd) : _fd(fd) {}
    int _fd = -1;
};

}  // namespace lumaret
