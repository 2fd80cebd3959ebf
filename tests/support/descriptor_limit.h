#pragma once

#include <QDir>
#include <QString>

#include <sys/resource.h>

namespace lumaret::test {

// The descriptors this process holds open now.
inline int openDescriptorCount()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files).size());
}

// Lowers the number of descriptors the process may open until the end of the scope.
class ScopedDescriptorLimit final {
public:
    explicit ScopedDescriptorLimit(rlim_t limit)
    {
        ::getrlimit(RLIMIT_NOFILE, &_saved);
        struct rlimit lowered = _saved;
        lowered.rlim_cur = limit;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~ScopedDescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &_saved); }
    ScopedDescriptorLimit(const ScopedDescriptorLimit &) = delete;
    ScopedDescriptorLimit &operator=(const ScopedDescriptorLimit &) = delete;

private:
    struct rlimit _saved {};
};

}  // namespace lumaret::test
