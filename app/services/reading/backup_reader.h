#pragma once

#include "services/reading/report_data.h"

#include <QHash>

#include <exception>
#include <optional>

namespace lumaret {

struct BackupKeys;

// Reads a whole backup: opens its catalogue once, runs the eight category readers (each failure
// stays inside its category and becomes an entry of `errors`), then names messages and calls
// from the address book. Synchronous and blocking: call it on a worker, with a copy of the keys.
// Throws FileSystemError "Aucune sauvegarde trouvée" when path holds no backup and
// "Sauvegarde chiffrée" for an encrypted backup without keys; failures to open or decrypt the
// catalogue pass through. Its databases stop under the calling thread's QueryCancelScope: once
// that is cancelled the read ends soon with SqliteError SQLITE_INTERRUPT, as it does when the
// catalogue's queries run past the bounds of its size.
ReportData readBackupData(const QString &path, const std::optional<BackupKeys> &keys);

// "sqlite N" for an SQLite failure, else the name of the failure's type.
QString _errorCode(const std::exception_ptr &error);

// The unqualified name of the failure's type ("FileSystemError", "SqliteError"); "Exception"
// for something that is no std::exception.
QString failureTypeName(const std::exception_ptr &error);

// Phone key -> contact name; the first contact with a number wins it.
QHash<QString, QString> _contactIndex(const QList<ContactRow> &contacts);

// The decimal digits of text, only the last 9 when there are more.
QString _phoneKey(const QString &text);

// Fills the empty names of messages and calls from the address book.
void _enrich(ReportData &data);

}  // namespace lumaret
