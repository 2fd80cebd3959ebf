/*
 * Keeps the state of the one device job: begin() opens it, progress() amends it and finish()
 * closes it, all through update(), which announces real changes.
 */
#include "device_jobs.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>

namespace lumaret {

DeviceJobs::DeviceJobs(QObject *parent) : QObject(parent) {}

DeviceJobs &DeviceJobs::instance()
{
    // The QPointer becomes null when the application object deletes its child, so no dangling
    // instance is returned.
    static QPointer<DeviceJobs> jobs;
    if (!jobs)
        jobs = new DeviceJobs(QCoreApplication::instance());
    return *jobs;
}

bool DeviceJobs::begin(bool restoring, const QString &status, const QString &udid,
                       const QString &folder)
{
    if (_state.busy)
        return false;
    update(JobState{true, restoring, 0, status, std::nullopt, udid, folder});
    return true;
}

void DeviceJobs::progress(int pct, const std::optional<QString> &status)
{
    if (!_state.busy)
        return;
    JobState next = _state;
    next.pct = std::clamp(pct, 0, 100);
    if (status)
        next.status = *status;
    update(next);
}

void DeviceJobs::finish(bool ok, const QString &status)
{
    if (!_state.busy)
        return;
    JobState next = _state;
    next.busy = false;
    next.status = status;
    next.lastOk = ok;
    update(next);
}

void DeviceJobs::update(const JobState &next)
{
    // A repeated percentage, say 42 twice, emits nothing. Otherwise the state is stored first, so
    // slots read the new one.
    if (next == _state)
        return;
    _state = next;
    Q_EMIT changed();
}

}  // namespace lumaret
