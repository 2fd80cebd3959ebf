#pragma once

#include "services/base/sqlite_db.h"

#include <QString>

#include <optional>

namespace lumaret {

// Total conversions of SQLite cells, for readers of databases whose columns may hold any
// storage class in any row. None of them throws.

// The cell's plain text form: "" for null, decimal digits for an integer, the shortest exact
// form for a real, UTF-8 (malformed sequences replaced) for a blob.
QString cellText(const SqlStatement &st, int col);

// The cell as a number: integers and reals as they are, texts parsed; nullopt for null, blobs
// and texts that are not numbers.
std::optional<double> cellNumber(const SqlStatement &st, int col);

// Whether the cell holds the number 1 (an integer, or a real equal to it); texts never do.
bool cellIsOne(const SqlStatement &st, int col);

// Whether a query failed because the database file is damaged or is no database at all, or was
// stopped (cancelled, or past the bounds of the file's size: a schema whose tables hide queries
// without end), as opposed to a schema that lacks what the query asks for.
bool isDamagedDatabase(const SqliteError &error);

// For a reader's catch-all around its query: rethrows the current exception when the database
// is damaged, so that the category reports a failure rather than an empty list; returns for any
// other failure. Call only inside a catch block.
void rethrowIfDamaged();

// The row count of a table, to size a result list before reading; 0 when it cannot be counted.
qsizetype rowCountHint(const SqliteDb &db, const char *table);

}  // namespace lumaret
