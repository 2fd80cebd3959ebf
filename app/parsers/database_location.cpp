/*
 * Looks for a database in two steps: first a file that is really there, then a bare catalogue
 * entry. Finding only the entry is an error, finding neither gives nullopt.
 */
#include "parsers/database_location.h"

#include "services/base/fs_error.h"

namespace lumaret {

std::optional<QString> locateDatabase(Manifest &manifest, const QString &domain,
                                      const QString &relativePath)
{
    if (auto path = manifest.filePath(domain, relativePath))
        return path;
    // Asked only after filePath() found nothing; the other way round, databases that are present
    // would be reported missing.
    if (manifest.lists(domain, relativePath))
        throwMissingDatabase(domain, relativePath);
    return std::nullopt;
}

std::optional<BackupFile> locateDatabaseLike(Manifest &manifest, const QString &pattern,
                                             const std::optional<QString> &domainLike)
{
    const QList<BackupFile> files = manifest.find(pattern, domainLike);
    // Several files may match; the first in the manifest's order is taken.
    if (!files.isEmpty())
        return files.first();
    if (const auto listed = manifest.listedLike(pattern, domainLike))
        throw FileSystemError(QStringLiteral("fichier absent de la sauvegarde"), *listed);
    return std::nullopt;
}

void throwMissingDatabase(const QString &domain, const QString &relativePath)
{
    // Without a domain the path stands alone, with no leading slash.
    const QString file = domain.isEmpty() ? relativePath : domain + QLatin1Char('/') + relativePath;
    throw FileSystemError(QStringLiteral("fichier absent de la sauvegarde"), file);
}

}  // namespace lumaret
