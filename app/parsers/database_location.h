#pragma once

#include "services/backup/manifest.h"

#include <optional>

namespace lumaret {

// Where a category reader finds its phone database. A database the catalogue does not list is
// one the phone never had: nullopt, the category is empty. One the catalogue lists but the
// backup folder lacks (a backup copied in part, a folder renamed away while it is read), or holds
// as something other than a regular file, is damage: throwMissingDatabase. Both throw what the
// catalogue lookups throw. On the backup reader's worker.

// The local path of the database at exactly domain and relativePath (decrypted when needed).
std::optional<QString> locateDatabase(Manifest &manifest, const QString &domain,
                                      const QString &relativePath);

// The first catalogue entry matching pattern (and domainLike when given) that the folder holds,
// not yet decrypted (pass its path through Manifest::local).
std::optional<BackupFile> locateDatabaseLike(Manifest &manifest, const QString &pattern,
                                             const std::optional<QString> &domainLike = std::nullopt);

// Throws FileSystemError "fichier absent de la sauvegarde" whose path is the file as the
// catalogue lists it: its domain and its path inside that domain ("HomeDomain/Library/SMS/sms.db").
[[noreturn]] void throwMissingDatabase(const QString &domain, const QString &relativePath);

}  // namespace lumaret
