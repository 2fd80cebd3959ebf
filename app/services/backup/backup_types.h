#pragma once

#include "services/backup/backup_completeness.h"
#include "services/device/phone_job_lock.h"

#include <QMap>
#include <QString>

namespace lumaret {

// The device fields of a backup's Info.plist: "Device Name", "Product Version" and
// "Last Backup Date", or empty when Info.plist is missing or not UTF-8 text.
using BackupInfo = QMap<QString, QString>;

// One backup of the local library.
struct BackupSummary {
    QString udid;         // the device folder's name inside "backup"
    QString path;         // the folder that holds Manifest.db
    QString device_name;  // "iPhone" when Info.plist says nothing
    QString ios;          // "" when unknown
    QString date;         // Last Backup Date, else Manifest.db's time as ISO 8601 UTC, else ""
    qint64 size = 0;      // bytes below path
    bool encrypted = false;
    // What keeps the folder from holding a finished backup; such a folder is listed, to be shown
    // and deleted, but never read or restored.
    BackupGap gap = BackupGap::None;
    // When Lumaret's own run into the folder that did not end started (ISO 8601 UTC), from its
    // run record; "" when no run of ours is recorded as unfinished.
    QString runStarted;
    // The job that holds the folder's phone now, in this process or another (PhoneJobLock::holder),
    // as the screen last asked; such a folder is not opened, restored or deleted until it ends.
    // listBackups leaves it unset.
    std::optional<PhoneJobKind> job;
    // The first folder below path that could not be read ("" when none): its files are neither
    // counted in size nor can they be opened.
    QString unreadable;
    bool sizeCut = false;  // the size walk stopped at its bound: size counts only part
    bool complete() const { return gap == BackupGap::None; }
    friend bool operator==(const BackupSummary &, const BackupSummary &) = default;
};

}  // namespace lumaret
