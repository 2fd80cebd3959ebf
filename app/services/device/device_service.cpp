/*
 * Offers the blocking device queries and backup jobs as futures. Each method builds its helper
 * object on the calling thread, copies it and the arguments into a lambda, and passes that to
 * runInWorker(). The two jobs with progress also carry a WorkerProgress, which routes percentages
 * to the receiver through a relay and must be released when the job ends.
 */
#include "device_service.h"

#include "l10n/app_localizations.h"
#include "services/base/worker.h"
#include "services/device/device_details.h"
#include "services/device/progress_relay.h"

#include <QScopeGuard>

namespace lumaret {

namespace {

// The worker's side of a ProgressSink: a relay made here, on the caller's thread, released when
// the job ends however it ends.
class WorkerProgress {
public:
    explicit WorkerProgress(const ProgressSink &sink)
    {
        // The relay needs both a callback and a receiver. Without a receiver the callback is kept
        // as it is and runs directly on the worker thread; without a callback, _direct stays empty
        // and so does what callback() returns.
        if (sink.onProgress && sink.receiver)
            _relay = new ProgressRelay(sink.receiver, sink.onProgress);
        else
            _direct = sink.onProgress;
    }

    ProgressCallback callback() const
    {
        // Captures the relay pointer rather than this, so the callback does not depend on which
        // copy of WorkerProgress made it. It must not be used after release().
        if (_relay)
            return [relay = _relay](int percent) { relay->report(percent); };
        return _direct;
    }

    void release() const
    {
        if (_relay)
            _relay->finish();
    }

private:
    ProgressRelay *_relay = nullptr;
    ProgressCallback _direct;
};

}  // namespace

// A null runner selects the real SystemProcessRunner; passing one replaces how the tools are
// started.
DeviceService::DeviceService(DeviceToolOptions options, std::shared_ptr<const ProcessRunner> runner)
    : _tools(std::move(options), runner ? std::move(runner) : std::make_shared<SystemProcessRunner>(),
             l10n::tr())
{
}

// Takes the current texts at every call, so a change of language reaches the next query. The
// methods below call it in the lambda's capture, which is evaluated on the calling thread, before
// the worker starts.
DeviceQueries DeviceService::queries() const
{
    return DeviceQueries(_tools.withTexts(l10n::tr()));
}

QFuture<LockdownValues> DeviceService::queryDomain(const QString &udid, const QString &domain) const
{
    return runInWorker([q = queries(), udid, domain] { return q.queryDomain(udid, domain); });
}

QFuture<LockdownValues> DeviceService::deviceInfo(const QString &udid) const
{
    return runInWorker([q = queries(), udid] { return q.deviceInfo(udid); });
}

QFuture<std::optional<StorageInfo>> DeviceService::diskUsage(const QString &udid) const
{
    return runInWorker([q = queries(), udid] { return q.diskUsage(udid); });
}

QFuture<std::optional<bool>> DeviceService::findMyEnabled(const QString &udid) const
{
    return runInWorker([q = queries(), udid] { return q.findMyEnabled(udid); });
}

QFuture<std::optional<bool>> DeviceService::willEncryptBackups(const QString &udid) const
{
    return runInWorker([q = queries(), udid] { return q.willEncryptBackups(udid); });
}

QFuture<QStringList> DeviceService::listDevices() const
{
    return runInWorker([q = queries()] { return q.listDevices(); });
}

QFuture<DeviceSummary> DeviceService::listDevice(const QString &udid) const
{
    return runInWorker([q = queries(), udid] { return q.listDevice(udid); });
}

QFuture<DeviceScan> DeviceService::scanDevices() const
{
    return runInWorker([q = queries()] { return q.scanDevices(); });
}

QFuture<QString> DeviceService::lockdownError(const QString &udid) const
{
    return runInWorker([q = queries(), udid] { return q.lockdownError(udid); });
}

QFuture<PairResult> DeviceService::pairDevice(const QString &udid) const
{
    return runInWorker([q = queries(), udid] { return q.pairDevice(udid); });
}

QFuture<DeviceDetailSections> DeviceService::deviceDetails(const QString &udid) const
{
    // The namespace is spelled out because the plain name would find this member function instead
    // of the free one.
    return runInWorker([q = queries(), udid] { return lumaret::deviceDetails(q, udid); });
}

QFuture<QString> DeviceService::createBackup(const QString &backupRoot, const QString &password,
                                             const ProgressSink &progress, const QString &udid,
                                             const CancelFlag &cancel) const
{
    return runInWorker([b = backups(), p = WorkerProgress(progress), backupRoot, password, udid, cancel] {
        // The guard runs on a normal return as well as on an exception such as a cancellation or a
        // tool error. It is declared before the backup call, so the relay is released only once
        // that call has stopped using the callback.
        const auto done = qScopeGuard([&p] { p.release(); });
        return b.createBackup(backupRoot, password, p.callback(), udid, cancel);
    });
}

QFuture<void> DeviceService::restoreBackup(const QString &backupDir, const QString &udid,
                                           const ProgressSink &progress, const QString &password,
                                           const CancelFlag &cancel, const QString &sourceUdid) const
{
    return runInWorker([b = backups(), p = WorkerProgress(progress), backupDir, udid, password, cancel,
                        sourceUdid] {
        // Same order as in createBackup(): the guard comes first, so a failed restore check also
        // releases the relay.
        const auto done = qScopeGuard([&p] { p.release(); });
        b.restoreBackup(backupDir, udid, p.callback(), password, cancel, sourceUdid);
    });
}

QFuture<EncryptionOffResult> DeviceService::disableBackupEncryptionDetailed(
    const QString &udid, const QString &password, const CancelFlag &cancel) const
{
    return runInWorker([b = backups(), udid, password, cancel] {
        return b.disableBackupEncryptionDetailed(udid, password, cancel);
    });
}

}  // namespace lumaret
