#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <cstddef>

namespace lumaret {

// The mark of one tool run in its program's environment. Whatever the program starts inherits
// it, also a process that leaves the program's group (setsid()) and one whose parent has ended,
// so that the run can still find and end it. A process that replaces its whole environment, or
// that forbids reading it (a set-user-ID program), is not found.
class RunMark final {
public:
    // A mark that no other run of this process has had. Any thread.
    static RunMark next();

    static QString variable();
    QString value() const;
    // The environment a run's program starts with, as "NAME=value" entries: the one asked for
    // (this process's own when it inherits), with this mark added.
    QStringList environmentWith(const QProcessEnvironment &asked) const;

    // Kills every process that holds this mark, until none is left (a bounded number of rounds,
    // for one that forks while it is killed). For the end of the run, once its group is gone. A
    // process is signalled through a descriptor of its own, never one that took a reused number.
    // Any thread; async-signal-safe.
    void endHolders() const;
    // The same for the marks of every run of this process: for the end of the process.
    // Async-signal-safe.
    static void endHoldersOfEveryRun();

private:
    // "variable=value" and its terminating NUL, as the entry reads in /proc/PID/environ.
    char _entry[64] = {};
    std::size_t _size = 0;
};

}  // namespace lumaret
