#pragma once

#include "services/base/tree_removal.h"

#include <QString>

namespace lumaret {

// What erasing a backup's device folder achieved.
struct BackupRemoval {
    bool removed = false;  // nothing of the folder is left, and its run record went with it
    // What stayed, by paths relative to the library's folder of backups ("UDID/ab/abcdef"); no
    // count when the folder could not be reached at all (the library's "backup" not a folder of
    // its own).
    TreeRemains remains;
};

// Erases the device folder udid of the library in outputDir, walking from the library folder's
// descriptor down: the library folder itself may be a link the user made, "backup" and
// everything below it are never followed when they are links (a link is removed itself), and
// the run record is written and removed through that same "backup" descriptor.
//
// Until the folder is gone it keeps a run record (an existing one, or one dated now), so that a
// removal that stops part-way, or is cut short, leaves what stayed listed as an incomplete
// backup to be deleted again; the record goes only once the folder is gone. Never throws.
// Blocks for as long as the tree takes: call it from a worker.
BackupRemoval removeBackupFolder(const QString &outputDir, const QString &udid);

}  // namespace lumaret
