#pragma once

#include <QByteArray>

struct sqlite3;

namespace lumaret {

// An SQLite file system that reads a database from a descriptor this process already holds,
// never from a path: the file SQLite reads is the file that was opened and checked, whatever
// takes its path's place afterwards (SQLite's own open would wait for ever on a pipe and follow
// links). The database is read-only and immutable: nothing is written, locked or created beside
// it. SQLite's temporary files go to the default file system.

// The name of the file system, registered on first use; nullptr when SQLite refused it.
// Any thread.
const char *descriptorVfs();

// The file name that opens descriptor fd through descriptorVfs (which takes a duplicate of it:
// fd may be closed once the open returned).
QByteArray descriptorDatabaseName(int fd);

// The descriptor through which db reads its main database, still the connection's own (valid
// while db is open); -1 when that database is not read through descriptorVfs. Call from the
// thread that uses db.
int databaseDescriptor(sqlite3 *db);

}  // namespace lumaret
