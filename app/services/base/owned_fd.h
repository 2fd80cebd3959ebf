#pragma once

#include <utility>

#include <unistd.h>

namespace lumaret {

// A file descriptor closed when it goes out of scope. Moves, never copies.
class OwnedFd final {
public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) : _fd(fd) {}
    OwnedFd(OwnedFd &&other) noexcept : _fd(std::exchange(other._fd, -1)) {}
    OwnedFd &operator=(OwnedFd &&) = delete;
    OwnedFd(const OwnedFd &) = delete;
    OwnedFd &operator=(const OwnedFd &) = delete;
    ~OwnedFd() { reset(); }

    int get() const { return _fd; }
    bool valid() const { return _fd >= 0; }
    // The descriptor, no longer closed here.
    int release() { return std::exchange(_fd, -1); }
    void reset()
    {
        if (_fd >= 0)
            ::close(_fd);
        _fd = -1;
    }
    // Where a call that makes a descriptor (pipe2, openpty) writes it.
    int *out() { return &_fd; }

private:
    int _fd = -1;
};

}  // namespace lumaret
