/*
 * Picks which copy of a command-line tool to run. A file in the helpers folder wins outright,
 * without a version probe; otherwise each copy in the search folders is asked for its version with
 * "-v", the output is parsed into numbers, and the highest version is taken if it reaches the
 * minimum. Probe results sit in a cache that copies of a locator share, under a mutex. When no
 * copy will do, a ToolError is thrown.
 */
#include "tool_locator.h"

#include "l10n/app_localizations.h"
#include "l10n/device_tool_hints.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>

#include <algorithm>

namespace lumaret {

namespace {

// An absent optional group is captured as an empty string, and toInt() fails on that as on a
// number too large for int; both count as 0.
int groupValue(const QRegularExpressionMatch &m, int group)
{
    bool ok = false;
    const int v = m.captured(group).toInt(&ok);
    return ok ? v : 0;
}

struct FoundCopy {
    ToolVersion version;
    QString path;
};

}  // namespace

ToolVersion parseToolVersion(const QByteArray &output)
{
    static const QRegularExpression re(QStringLiteral("(\\d+)\\.(\\d+)(?:\\.(\\d+))?"));
    // The pattern is not anchored, so text before the number is skipped: "tool 1.3" gives {1, 3,
    // 0}, while a lone "7" does not match.
    const auto m = re.match(QString::fromLatin1(output));
    if (!m.hasMatch())
        return {0};
    return {groupValue(m, 1), groupValue(m, 2), groupValue(m, 3)};
}

QString joinVersion(const ToolVersion &v)
{
    QStringList parts;
    for (int n : v)
        parts << QString::number(n);
    return parts.join(QLatin1Char('.'));
}

int compareVersions(const ToolVersion &a, const ToolVersion &b)
{
    const qsizetype n = std::max(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        // Compared as numbers, not as text: {1, 10} ranks above {1, 9}.
        const int x = a.value(i, 0);
        const int y = b.value(i, 0);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

struct ToolLocator::VersionCache {
    struct Entry {
        qint64 size = 0;
        QDateTime modified;
        ToolVersion version;
    };
    QMutex mutex;
    QHash<QString, Entry> entries;
};

ToolLocator::ToolLocator(DeviceToolOptions options, std::shared_ptr<const ProcessRunner> runner,
                         const AppLocalizations &texts)
    : _options(std::move(options)), _runner(std::move(runner)), _texts(&texts),
      _versions(std::make_shared<VersionCache>())
{
}

QString ToolLocator::helpersDir() const
{
    if (_options.helpersDir)
        return *_options.helpersDir;
    // applicationDirPath() needs an application object; the empty result makes tool() skip the
    // helpers folder.
    if (!QCoreApplication::instance())
        return {};
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../Helpers"));
}

ToolVersion ToolLocator::_versionOf(const QString &path) const
{
    const QFileInfo info(path);
    const qint64 size = info.size();
    const QDateTime modified = info.lastModified();
    {
        // The lock is let go before the tool runs, so a slow probe holds up no other thread; two
        // threads may then probe the same copy, and the later insert replaces the earlier.
        QMutexLocker lock(&_versions->mutex);
        const auto it = _versions->entries.constFind(path);
        if (it != _versions->entries.cend() && it->size == size && it->modified == modified)
            return it->version;
    }
    ProcessRequest request;
    request.program = path;
    request.arguments = {QStringLiteral("-v")};
    request.environment = _options.environment;
    request.timeout = _options.versionTimeout;
    const ProcessResult r = _runner->run(request);
    // A copy that hangs or cannot start is not remembered: the next look-up tries it again.
    if (!r.started || r.timedOut)
        return {0};
    const ToolVersion version = parseToolVersion(r.standardOutput + r.standardError);
    QMutexLocker lock(&_versions->mutex);
    // Stored with the size and time read before the run: if either changed meanwhile, the next
    // look-up probes the file again. Output without a version is remembered as {0}.
    _versions->entries.insert(path, {size, modified, version});
    return version;
}

QString ToolLocator::tool(const QString &name) const
{
    const QString helpers = helpersDir();
    if (!helpers.isEmpty() && QFileInfo(helpers).isDir()) {
        const QString path = QDir(helpers).filePath(name);
        if (QFileInfo(path).isFile())
            return path;
    }
    QList<FoundCopy> found;
    for (const QString &dir : _options.searchDirs) {
        const QString path = QDir(dir).filePath(name);
        if (QFileInfo(path).isFile())
            found.append({_versionOf(path), path});
    }
    if (found.isEmpty())
        throw ToolError(ToolError::Kind::Missing, _texts->deviceToolMissingTitle(),
                        _texts->deviceToolNotFoundMac(name, installToolCommand()));
    // Stable, so the earlier folder stays first among equal versions.
    std::stable_sort(found.begin(), found.end(), [](const FoundCopy &a, const FoundCopy &b) {
        return compareVersions(a.version, b.version) > 0;
    });
    const FoundCopy &best = found.front();
    // The list is in descending order, so if the first copy is below the minimum, all are. A copy
    // that could not run counts as {0}.
    if (compareVersions(best.version, _options.minimumVersion) < 0) {
        // Installing Debian's package also replaces an older one of its own; an older copy
        // elsewhere then loses to it, the highest version winning.
        const QString have = joinVersion(best.version);
        const QString need = joinVersion(_options.minimumVersion);
        ToolError error(ToolError::Kind::TooOld, _texts->deviceToolTooOldTitle(),
                        _texts->deviceToolTooOld(have, need, installToolCommand()));
        error.setVersions(have, need);
        throw error;
    }
    return best.path;
}

}  // namespace lumaret
