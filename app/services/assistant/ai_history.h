#pragma once

#include "services/assistant/ai_history_entry.h"

#include <QFuture>
#include <QList>
#include <QString>

namespace lumaret {

// The assistant's answers kept on this computer, one JSON file per backup (an array of entry
// objects, newest first) in the history folder. Nothing of it is sent anywhere.
//
// Every operation takes the backup folder path first, returns at once and does its file work on
// a worker. Operations on one file run one after the other in call order, each seeing the result
// of the one before; they may be started from any thread. A file is only ever replaced whole
// (written beside it under ".part", then renamed over it), so a failed or interrupted write
// leaves the previous file as it was.
//
// A file that cannot be read as a history (bad bytes or bad JSON outside its entries, not an
// array, over 64 MiB, or more values than a history of text holds: 1,500,000) reads as empty;
// before add or remove writes a new file in its place, the unreadable one is kept aside under
// "<name>.unreadable" (then "<name>.unreadable-2", ...), never overwritten. When the array's
// entries can be told apart, one that cannot be read (bad bytes or JSON, over 200,000 values,
// not an entry's shape) costs only itself: the others are read, and before a new file is written
// the old one is kept aside whole under the same names, so that nothing in it is lost.
class AiHistory final {
public:
    // The backup's entries, newest first. Never fails: no file or an unreadable one gives none.
    static QFuture<QList<AiHistoryEntry>> load(const QString &backupPath);

    // What read() found: the entries, newest first, and where a file not read whole was kept
    // aside (empty when the file was read whole or there was none), with the number of entries
    // skipped in it (0 when none of the file could be read).
    struct Read {
        QList<AiHistoryEntry> entries;
        QString keptAside;
        qsizetype skipped = 0;
    };
    // Like load(), but a file not read whole is kept aside at once (under the same names) and
    // named, so that the user can be told rather than shown an empty or shortened history; the
    // entries read are written back as the backup's history. Never fails; a file that cannot be
    // kept aside stays where it is and gives what could be read of it.
    static QFuture<Read> read(const QString &backupPath);

    // Puts entry in front of the stored entries and saves. The future fails with
    // FileSystemError when the folder cannot be made or the file cannot be written.
    static QFuture<void> add(const QString &backupPath, const AiHistoryEntry &entry);

    // Drops every entry with this id and saves, also when none matched. Fails as add does.
    static QFuture<void> remove(const QString &backupPath, const QString &id);

    // Deletes the backup's file when there is one. Fails with FileSystemError
    // "suppression impossible" when it cannot be deleted.
    static QFuture<void> clear(const QString &backupPath);

    // Writes entries, in this order, as the whole file. Fails as add does.
    static QFuture<void> _save(const QString &backupPath, const QList<AiHistoryEntry> &entries);

    // The history file of a backup: the last component of the normalised folder path, every
    // character outside A-Z, a-z, 0-9, ".", "_" and "-" replaced by "_", then ".json"; a path
    // without a usable last component ("", "/", ".", "..") gives "sauvegarde.json", and a name
    // longer than 200 characters is cut there so that the file's companions stay within the
    // file system's name limit. The file always lies directly in _dir(). Backups whose folders
    // share a name share a file.
    static QString _file(const QString &backupPath);

    // $XDG_DATA_HOME/Lumaret/ai_history, or ~/.local/share/Lumaret/ai_history when that variable
    // is unset or not absolute. Read from the environment at each call.
    static QString _dir();
};

}  // namespace lumaret
