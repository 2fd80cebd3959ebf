#pragma once

#include "services/base/owned_fd.h"

#include <QDateTime>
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
// cut short in any way (tool failure, cancellation, our own crash) leaves it behind. It holds the
// run's start as one line of ISO 8601 UTC text ("2024-06-01T09:00:00.000Z"); records of older
// versions are empty. Nothing here follows a symbolic link at the record's name or waits on a
// pipe there. Any thread.
QString unfinishedRunRecord(const QString &backupRoot, const QString &udid);

// What holds the record's name, looked at without opening it.
enum class RunRecordKind {
    Absent,
    File,   // a plain file
    Other,  // a symbolic link (dangling or not), a folder, a pipe, a socket or a device
};
RunRecordKind runRecordKind(const QString &backupRoot, const QString &udid);

enum class RunRecordWrite {
    Written,
    NotAFile,  // the name holds something other than a plain file: left exactly as it was
    Failed,    // the library folder cannot be written (no room, no right, not a folder)
};
// Writes the record of a run started at `started`. A new file replaces the old record whole
// (written beside it, then renamed over it), so nothing is ever written into what the name
// points to.
RunRecordWrite markRunUnfinished(const QString &backupRoot, const QString &udid,
                                 const QDateTime &started);
// Removes the record; a link in its place is removed itself, never what it points to. For the
// backup run, which reaches backupRoot as markRunUnfinished does.
void clearRunUnfinished(const QString &backupRoot, const QString &udid);
// The same in the library's folder of backups open at backupFolder (a deletion's).
void clearRunUnfinishedAt(int backupFolder, const QString &udid);
// Writes a record of a run started at `started` into the folder open at backupFolder unless its
// name holds something already (which is left as it is): a new file, never written through a
// link. Whether the name holds a record afterwards.
bool keepRunUnfinishedAt(int backupFolder, const QString &udid, const QDateTime &started);

// The library's folder of backups, backupRoot ("<library>/backup"), opened to look up, create and
// remove entries in: the library folder above it may be a link the user made, backupRoot itself
// is never followed when it is a link. Invalid when it is not a folder or cannot be opened.
OwnedFd openBackupRoot(const QString &backupRoot);

// When the unfinished run recorded for backupRoot/udid started, as ISO 8601 UTC text with
// milliseconds; "" when there is no record or its name holds anything but a plain file. The
// empty record of an older version is dated by its own modification time: it was written as its
// run started.
QString unfinishedRunStart(const QString &backupRoot, const QString &udid);

// Whether dir's Manifest.plist holds the key that an encrypted Manifest.db is read with. Only
// reads files; any thread.
bool manifestKeyPresent(const QString &dir);

// The fixed name of a gap for logs and tests ("catalogue_damaged", ...).
QString backupGapCode(BackupGap gap);

}  // namespace lumaret
