#pragma once

#include "services/backup/backup_types.h"
#include "services/device/device_jobs.h"
#include "services/device/device_types.h"

#include <QList>
#include <QProcessEnvironment>
#include <QString>

#include <optional>

namespace lumaret {

enum class HomePage { Backup, Library, Settings };

// What the home screen shows besides the device job (DeviceJobs): the devices of the last scan,
// the selection, the output folder and its library, the page. Plain data; the screen owns one.
struct HomeState {
    QList<DeviceSummary> devices;
    std::optional<QString> selectedUdid;
    QString outputDir;
    HomePage page = HomePage::Backup;
    // The backup whose report the library page shows.
    std::optional<BackupSummary> openedBackup;
    bool encryptRequested = false;
    // Newest first.
    QList<BackupSummary> backups;
    std::optional<DeviceScan> lastScan;
    bool scanning = false;
    bool pairing = false;

    // The device whose udid is selected, or nullptr.
    const DeviceSummary *currentDevice() const;
    // The newest complete backup of the selected device, or nullptr.
    const BackupSummary *currentBackup() const;
    // The newest backup of the selected device that did not finish, or nullptr.
    const BackupSummary *unfinishedBackup() const;
    // The scan's problem when it found no device and has one.
    bool hasProblem() const;
};

// "Quorvin" in HOME, else in USERPROFILE, else in "/Users/Shared".
QString defaultOutputDir(const QProcessEnvironment &environment);

// The selection after a scan: kept when a device still has it, else the first device's, else none.
std::optional<QString> selectionAfterScan(const std::optional<QString> &selected,
                                          const QList<DeviceSummary> &devices);

// Why a scan could read no device, as the usage event names it: "outil" (tools missing),
// "appairage" (a phone to pair) or "autre"; nullopt when the scan found a device or no problem.
std::optional<QString> unreadableCause(const DeviceScan &scan);

// The enabled rules of the home screen's controls.
// Start or update backup: no job, a device selected, and no encryption asked or a password that
// is not blank.
bool canStartBackup(const HomeState &state, const JobState &job, const QString &password);
// Restore a backup: no job and a device selected.
bool canRestore(const HomeState &state, const JobState &job);

}  // namespace lumaret
