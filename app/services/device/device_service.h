#pragma once

#include "services/device/device_backup.h"
#include "services/device/device_tool_options.h"
#include "services/device/device_types.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

namespace lumaret {

// Where a job's progress goes: onProgress runs on receiver's thread through a queued connection,
// and no longer once receiver is destroyed.
struct ProgressSink {
    QObject *receiver = nullptr;
    ProgressCallback onProgress;
};

// The device tools for the user-interface thread: every call returns at once with a future and runs
// its tools (version checks included) on a worker; the results and the exceptions of DeviceQueries,
// deviceDetails and DeviceBackup arrive through the future with their own types. Texts come from
// the catalogue shown when the call is made. Copies share one version cache; call from any thread.
class DeviceService final {
public:
    explicit DeviceService(DeviceToolOptions options = {},
                           std::shared_ptr<const ProcessRunner> runner = nullptr);

    QFuture<LockdownValues> queryDomain(const QString &udid = {}, const QString &domain = {}) const;
    QFuture<LockdownValues> deviceInfo(const QString &udid = {}) const;
    QFuture<std::optional<StorageInfo>> diskUsage(const QString &udid = {}) const;
    QFuture<std::optional<bool>> findMyEnabled(const QString &udid) const;
    QFuture<std::optional<bool>> willEncryptBackups(const QString &udid) const;
    QFuture<QStringList> listDevices() const;
    QFuture<DeviceSummary> listDevice(const QString &udid) const;
    QFuture<DeviceScan> scanDevices() const;
    QFuture<QString> lockdownError(const QString &udid) const;
    QFuture<PairResult> pairDevice(const QString &udid) const;
    QFuture<DeviceDetailSections> deviceDetails(const QString &udid = {}) const;

    QFuture<QString> createBackup(const QString &backupRoot, const QString &password,
                                  const ProgressSink &progress, const QString &udid = {},
                                  const CancelFlag &cancel = {}) const;
    QFuture<void> restoreBackup(const QString &backupDir, const QString &udid,
                                const ProgressSink &progress, const QString &password = {},
                                const CancelFlag &cancel = {}, const QString &sourceUdid = {}) const;
    QFuture<EncryptionOffResult> disableBackupEncryptionDetailed(const QString &udid,
                                                                 const QString &password,
                                                                 const CancelFlag &cancel = {}) const;

    // The blocking forms, for code that already runs on a worker thread.
    DeviceQueries queries() const;
    DeviceBackup backups() const { return DeviceBackup(queries()); }

private:
    ToolLocator _tools;
};

}  // namespace lumaret
