/*
 * Lists the running jobs that quitting would interrupt, in the order they began. begin() hands out
 * the token that end() needs to remove a job, and changed() reports both.
 */
#include "running_device_work.h"

#include <QCoreApplication>
#include <QPointer>

namespace lumaret {

RunningDeviceWork::RunningDeviceWork(QObject *parent) : QObject(parent) {}

RunningDeviceWork &RunningDeviceWork::instance()
{
    // QPointer turns null when the application object deletes its child, so a later call makes a
    // new one and returns no dangling reference.
    static QPointer<RunningDeviceWork> work;
    if (!work)
        work = new RunningDeviceWork(QCoreApplication::instance());
    return *work;
}

int RunningDeviceWork::begin(DeviceWorkKind kind, const CancelFlag &cancel)
{
    const int token = _next++;
    _work.append({token, kind, cancel});
    Q_EMIT changed();
    return token;
}

void RunningDeviceWork::end(int token)
{
    const qsizetype removed = _work.removeIf([token](const Entry &e) { return e.token == token; });
    if (removed > 0)
        Q_EMIT changed();
}

std::optional<DeviceWorkKind> RunningDeviceWork::current() const
{
    if (_work.isEmpty())
        return std::nullopt;
    return _work.first().kind;
}

void RunningDeviceWork::cancelAll() const
{
    for (const Entry &e : _work)
        e.cancel.cancel();
}

}  // namespace lumaret
