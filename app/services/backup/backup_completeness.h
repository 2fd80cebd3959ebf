#pragma once

#include <QString>

namespace lumaret {

// Why a backup folder holds no finished backup. A folder in which the backup tool stopped early
// (the phone went away, the tool was stopped or crashed, the disk filled up) still holds
// Manifest.db, but reading or restoring it would fail or put a broken copy on a phone.
enum class BackupGap {
    None,                // finished as far as its files tell
    CatalogueMissing,    // the folder was started (Info.plist, Status.plist or our run record) but
                         // holds no Manifest.db yet
    CatalogueDamaged,    // Manifest.db is cut short, or is neither a database nor an encrypted
                         // catalogue
    CatalogueNotRegular, // Manifest.db is not a regular file of its own (a symbolic link, a pipe,
                         // a device, a folder)
    CatalogueKeyMissing, // Manifest.db is encrypted but Manifest.plist holds no key for it
    InfoMissing,         // Info.plist, the first file the tool writes, is missing
    SnapshotUnfinished,  // Status.plist does not say the snapshot is "finished"
    RunUnfinished,       // our own run into this folder failed or never ended
};

// What is missing in the backup held by dir (the folder with Manifest.db), found in the library's
// folder entryDir (the device folder directly inside "backup"). Checks, in this order, the
// catalogue, Info.plist, Status.plist (when present: older backups have none) and the record of
// our own runs. Only reads files; any thread.
BackupGap backupGap(const QString &entryDir, const QString &dir);

// Whether entryDir, a device folder of the library without Manifest.db, holds the start of a
// backup: Info.plist, Status.plist or the record of our own run into it.
bool startedBackupFolder(const QString &entryDir);

// The record of a backup run into backupRoot/udid that has not ended well: a hidden file beside
// the device folder, written before the tool starts and removed only when it succeeds, so a run
// cut short in any way (tool failure, cancellation, our own crash) leaves it behind. Any thread.
QString unfinishedRunRecord(const QString &backupRoot, const QString &udid);
// Writes the record; false when it could not be written.
bool markRunUnfinished(const QString &backupRoot, const QString &udid);
void clearRunUnfinished(const QString &backupRoot, const QString &udid);

// Erases a device folder of the library (never following a symbolic link out of it) and its run
// record. False when anything could not be removed. Blocks: call it from a worker.
bool removeBackupFolder(const QString &deviceFolder);

// Whether dir's Manifest.plist holds the key that an encrypted Manifest.db is read with. Only
// reads files; any thread.
bool manifestKeyPresent(const QString &dir);

// The fixed name of a gap for logs and tests ("catalogue_damaged", ...).
QString backupGapCode(BackupGap gap);

}  // namespace lumaret
