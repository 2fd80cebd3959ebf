#pragma once

#include <QDateTime>

namespace lumaret {

// The time of day as the application reads it, so that tests can fix "now". Any thread.
class Clock {
public:
    virtual ~Clock() = default;
    // Local time.
    virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

// A clock that always reads the same instant.
class FixedClock final : public Clock {
public:
    explicit FixedClock(QDateTime now) : _now(std::move(now)) {}
    QDateTime now() const override { return _now.toLocalTime(); }
    void set(QDateTime now) { _now = std::move(now); }

private:
    QDateTime _now;
};

// The process's real clock; lives for the whole run.
const Clock &systemClock();

}  // namespace lumaret
