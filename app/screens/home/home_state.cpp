/*
 * Answers questions about a HomeState and computes the values the home screen derives from it: the
 * default folder, the selection after a scan, the cause of a failed scan and which controls are
 * enabled. Nothing here changes the state; results are returned for the caller to store or act on.
 * Lookups compare udids and treat a missing selection as no match.
 */
#include "home_state.h"

#include "services/base/text_utils.h"

#include <QDir>

namespace lumaret {

// The pointer refers into the devices list, so it must not be kept once that list is replaced.
const DeviceSummary *HomeState::currentDevice() const
{
    if (!selectedUdid)
        return nullptr;
    for (const DeviceSummary &device : devices) {
        if (device.udid == *selectedUdid)
            return &device;
    }
    return nullptr;
}

const BackupSummary *HomeState::currentBackup() const
{
    if (!selectedUdid)
        return nullptr;
    // A folder whose backup did not finish is never the one to read or to date the last backup by.
    for (const BackupSummary &backup : backups) {
        // The list is newest first, so the first match is the newest: with an unfinished backup
        // ahead of a complete one, the complete one is returned.
        if (backup.udid == *selectedUdid && backup.complete())
            return &backup;
    }
    return nullptr;
}

const BackupSummary *HomeState::unfinishedBackup() const
{
    if (!selectedUdid)
        return nullptr;
    for (const BackupSummary &backup : backups) {
        if (backup.udid == *selectedUdid && !backup.complete())
            return &backup;
    }
    return nullptr;
}

bool HomeState::hasProblem() const
{
    return lastScan && lastScan->problemTitle.has_value();
}

QString defaultOutputDir(const QProcessEnvironment &environment)
{
    QString base = QStringLiteral("/Users/Shared");
    if (environment.contains(QStringLiteral("HOME")))
        base = environment.value(QStringLiteral("HOME"));
    else if (environment.contains(QStringLiteral("USERPROFILE")))
        base = environment.value(QStringLiteral("USERPROFILE"));
    // With HOME set to /home/a this gives /home/a/Quorvin.
    return QDir(base).filePath(QStringLiteral("Quorvin"));
}

std::optional<QString> selectionAfterScan(const std::optional<QString> &selected,
                                          const QList<DeviceSummary> &devices)
{
    if (selected) {
        for (const DeviceSummary &device : devices) {
            if (device.udid == *selected)
                return selected;
        }
    }
    if (devices.isEmpty())
        return std::nullopt;
    return devices.first().udid;
}

std::optional<QString> unreadableCause(const DeviceScan &scan)
{
    if (!scan.devices.isEmpty() || !scan.problemTitle)
        return std::nullopt;
    // Checked first, so missing tools are the cause reported even when the scan also names a
    // phone.
    if (scan.toolMissing)
        return QStringLiteral("outil");
    if (!scan.problemUdid)
        return QStringLiteral("autre");
    return QStringLiteral("appairage");
}

bool canStartBackup(const HomeState &state, const JobState &job, const QString &password)
{
    if (job.busy || !state.selectedUdid)
        return false;
    // A password of spaces trims to nothing and blocks an encrypted backup; without encryption the
    // password is ignored.
    return !state.encryptRequested || !trimText(password).isEmpty();
}

bool canRestore(const HomeState &state, const JobState &job)
{
    return !job.busy && state.selectedUdid.has_value();
}

}  // namespace lumaret
