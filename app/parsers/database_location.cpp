#include "parsers/database_location.h"

#include "services/base/fs_error.h"

namespace lumaret {

std::optional<QString> locateDatabase(Manifest &manifest, const QString &domain,
                                      const QString &relativePath)
{
    if (auto path = manifest.filePath(domain, relativePath))
        return path;
    if (manifest.lists(domain, relativePath))
        throwMissingDatabase(manifest);
    return std::nullopt;
}

std::optional<BackupFile> locateDatabaseLike(Manifest &manifest, const QString &pattern,
                                             const std::optional<QString> &domainLike)
{
    const QList<BackupFile> files = manifest.find(pattern, domainLike);
    if (!files.isEmpty())
        return files.first();
    if (manifest.listsLike(pattern, domainLike))
        throwMissingDatabase(manifest);
    return std::nullopt;
}

void throwMissingDatabase(const Manifest &manifest)
{
    throw FileSystemError(QStringLiteral("fichier absent de la sauvegarde"), manifest.dir());
}

}  // namespace lumaret
