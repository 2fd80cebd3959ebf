#pragma once

#include "services/base/message_error.h"

#include <QString>

namespace lumaret {

// Another Lumaret process runs a backup, a restore or an encryption switch of this phone.
// message() is the catalogue's text saying so.
class PhoneBusyError final : public MessageError {
public:
    using MessageError::MessageError;
};

// The right to run device jobs on one phone, shared by every Lumaret process of the user: an
// exclusive flock() on a file named after the phone in a lock folder, held as long as this object
// lives (moves keep it) and released by the kernel when the process dies, however it dies. The
// file itself stays: removing it would let two processes lock two different files.
class PhoneJobLock final {
public:
    // Takes the lock of udid inside dir (created if needed) without waiting. Throws PhoneBusyError
    // with busyText when another process holds it, and FileSystemError when the lock file cannot
    // be made. Blocks on the file system only: call it from a worker.
    static PhoneJobLock take(const QString &dir, const QString &udid, const QString &busyText);

    // The lock file of udid in dir: a digest of the udid, so any udid gives a short, plain name.
    static QString path(const QString &dir, const QString &udid);

    // The per-user folder of the locks: inside the private temporary folder.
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
