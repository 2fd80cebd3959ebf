#pragma once

#include "services/backup/backup_types.h"
#include "services/device/device_backup.h"
#include "services/device/device_service.h"
#include "services/device/device_types.h"

#include <QFuture>
#include <QString>

#include <optional>

class QObject;
class QWidget;

namespace lumaret {

// The one device job of the process (a backup or a restore) as the workflows write it. It outlives
// the home screen, so a screen made again still shows a running job. UI thread only.
class WorkflowJobs {
public:
    virtual ~WorkflowJobs() = default;
    virtual bool busy() const = 0;
    // Progress of the running or last job, 0 to 100.
    virtual int pct() const = 0;
    // Starts a job at 0 % with its first status line, on the phone udid with the output folder
    // folder, and forgets the last result; false, and nothing changes, while another job runs.
    virtual bool begin(bool restoring, const QString &status, const QString &udid,
                       const QString &folder) = 0;
    // The status line too when one is given; ignored when no job runs.
    virtual void progress(int pct, const std::optional<QString> &status) = 0;
    virtual void finish(bool ok, const QString &status) = 0;
};

// The part of the home screen that the workflows read and change. The workflows call it only while
// widget() exists; dialogs and snack bars open in the window that holds widget().
class HomeView {
public:
    virtual ~HomeView() = default;
    virtual QWidget *widget() = 0;
    virtual std::optional<QString> selectedUdid() const = 0;
    virtual std::optional<DeviceSummary> currentDevice() const = 0;
    // The newest backup of the selected device in the library shown.
    virtual std::optional<BackupSummary> currentBackup() const = 0;
    virtual QString outputDir() const = 0;
    virtual void setOutputDir(const QString &dir) = 0;
    virtual bool encryptRequested() const = 0;
    // The encryption password typed on the backup page.
    virtual QString backupPassword() const = 0;
    // Reads the library of outputDir() again, without waiting for it.
    virtual void reloadBackups() = 0;
    // Asks for a device scan without waiting for it.
    virtual void refreshDevices() = 0;
    virtual void setPairing(bool pairing) = 0;
    // Shows the report of the backup inside the library page.
    virtual void openReport(const BackupSummary &backup) = 0;
};

// The device tool calls of the workflows; every call returns at once. Progress reaches
// sink.onProgress on sink.receiver's thread.
class WorkflowDevice {
public:
    virtual ~WorkflowDevice() = default;
    // Setting cancel stops the tool; the future then fails with DeviceJobCancelled.
    virtual QFuture<QString> createBackup(const QString &backupRoot, const QString &password,
                                          const ProgressSink &sink, const QString &udid,
                                          const CancelFlag &cancel) = 0;
    // sourceUdid names the backup's device folder in the library, held while the restore reads it.
    virtual QFuture<void> restoreBackup(const QString &backupDir, const QString &udid,
                                        const ProgressSink &sink, const QString &password,
                                        const CancelFlag &cancel, const QString &sourceUdid) = 0;
    virtual QFuture<std::optional<bool>> findMyEnabled(const QString &udid) = 0;
    // Setting cancel stops the tool; the future then fails with DeviceJobCancelled.
    virtual QFuture<EncryptionOffResult> disableEncryption(const QString &udid,
                                                           const QString &password,
                                                           const CancelFlag &cancel) = 0;
    virtual QFuture<PairResult> pairDevice(const QString &udid) = 0;
};

// The real device tools.
class DeviceServiceCalls final : public WorkflowDevice {
public:
    explicit DeviceServiceCalls(DeviceService service = DeviceService()) : _service(std::move(service)) {}
    QFuture<QString> createBackup(const QString &backupRoot, const QString &password,
                                  const ProgressSink &sink, const QString &udid,
                                  const CancelFlag &cancel) override
    {
        return _service.createBackup(backupRoot, password, sink, udid, cancel);
    }
    QFuture<void> restoreBackup(const QString &backupDir, const QString &udid,
                                const ProgressSink &sink, const QString &password,
                                const CancelFlag &cancel, const QString &sourceUdid) override
    {
        return _service.restoreBackup(backupDir, udid, sink, password, cancel, sourceUdid);
    }
    QFuture<std::optional<bool>> findMyEnabled(const QString &udid) override
    {
        return _service.findMyEnabled(udid);
    }
    QFuture<EncryptionOffResult> disableEncryption(const QString &udid, const QString &password,
                                                   const CancelFlag &cancel) override
    {
        return _service.disableBackupEncryptionDetailed(udid, password, cancel);
    }
    QFuture<PairResult> pairDevice(const QString &udid) override { return _service.pairDevice(udid); }

private:
    DeviceService _service;
};

}  // namespace lumaret
