/*
 * Reads connected phones by running command-line tools and turning their text output into values,
 * summaries and user-facing explanations. A query finds its tool through the locator, runs it
 * through runTool, and parses the "Key: value" lines into a map that the storage, flag and summary
 * methods pick from. Failure travels in two ways: an optional or empty result where the caller can
 * go on without the value, and an exception where it cannot. scanDevices joins these parts: it
 * lists the udids, reads the phones one by one, and asks for an explanation when none could be
 * read.
 */
#include "imobiledevice.h"

#include "l10n/app_localizations.h"
#include "services/base/text_utils.h"

#include <QDir>

namespace lumaret {

namespace {

std::optional<qint64> parseBytes(const LockdownValues &values, const QString &key)
{
    // A missing key, a word and a number too large for qint64 all give nullopt, so no caller
    // mistakes an unknown size for 0.
    const auto it = values.constFind(key);
    if (it == values.cend())
        return std::nullopt;
    bool ok = false;
    const qint64 n = it->toLongLong(&ok);
    // A negative figure is no more a size than a word is.
    return ok && n >= 0 ? std::optional<qint64>(n) : std::nullopt;
}

}  // namespace

std::optional<QString> toolRunFailure(const ProcessResult &result, const QString &tool,
                                      std::chrono::milliseconds timeout, const AppLocalizations &texts)
{
    if (!result.timedOut)
        return std::nullopt;
    // The cast drops fractions, so a limit of 500 ms would be shown as 0 seconds; the lower bound
    // of 1 prevents that. 30000 ms gives 30.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
    return texts.deviceToolTimedOut(tool, int(std::max<qint64>(1, seconds)));
}

QStringList udidArguments(const QString &udid)
{
    return udid.isEmpty() ? QStringList{} : QStringList{QStringLiteral("-u"), udid};
}

LockdownValues parseLockdownOutput(const QByteArray &output)
{
    LockdownValues values;
    const QString text = QString::fromUtf8(output);
    const QLatin1StringView separator(": ");
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        // Searching for the colon together with its space keeps a value's later colons whole: "A:
        // b: c" gives key "A" and value "b: c". A line "A:" with no space after it is skipped.
        const qsizetype at = line.indexOf(separator);
        if (at <= 0)
            continue;
        values.insert(trimText(line.left(at)), trimText(line.mid(at + separator.size())));
    }
    return values;
}

std::optional<StorageInfo> storageFromDiskUsage(const LockdownValues &values)
{
    const auto total = parseBytes(values, QStringLiteral("TotalDataCapacity"));
    // The key is chosen by its presence, not by whether it parses: an unreadable
    // TotalDataAvailable gives nullopt and does not fall back to AmountDataAvailable.
    const QString freeKey = values.contains(QStringLiteral("TotalDataAvailable"))
                                ? QStringLiteral("TotalDataAvailable")
                                : QStringLiteral("AmountDataAvailable");
    const auto free = parseBytes(values, freeKey);
    if (!total || !free)
        return std::nullopt;
    // Capping keeps used from going negative and keeps used + free equal to total: total 100 with
    // free 120 becomes used 0, free 100.
    const qint64 capped = std::min(*free, *total);
    return StorageInfo{*total, *total - capped, capped};
}

LockdownExplanation _explainLockdown(const QString &error, const AppLocalizations &texts)
{
    // The search strings must be written in lower case, because they are compared with this
    // lowered copy. The untouched error is what the user sees in the general text. The first match
    // wins when an error contains several of them.
    const QString lower = error.toLower();
    auto has = [&lower](const char *a, const char *b) {
        return lower.contains(QLatin1String(a)) || lower.contains(QLatin1String(b));
    };
    if (has("password protected", "(-17)"))
        return {texts.deviceLockedTitle(), texts.deviceLockedDetail()};
    if (has("pairing dialog response pending", "(-19)"))
        return {texts.deviceTrustPendingTitle(), texts.deviceTrustPendingDetail()};
    if (has("user denied", "(-18)"))
        return {texts.devicePairDeniedTitle(), texts.devicePairDeniedDetail()};
    if (!error.isEmpty())
        return {texts.deviceUnreadableTitle(), texts.deviceUnreadableDetailWithError(error)};
    return {texts.deviceUnreadableTitle(), texts.deviceUnreadableDetail()};
}

ProcessResult DeviceQueries::runTool(const QString &path, const QStringList &arguments,
                                     std::chrono::milliseconds timeout,
                                     const QProcessEnvironment &extra) const
{
    ProcessRequest request;
    request.program = path;
    request.arguments = arguments;
    request.environment = _tools.options().environment;
    // Variables in extra replace those of the same name in the shared environment, for this run
    // alone; the locator's options stay unchanged.
    for (const QString &key : extra.keys())
        request.environment.insert(key, extra.value(key));
    request.timeout = timeout;
    return _tools.runner().run(request);
}

LockdownValues DeviceQueries::queryDomain(const QString &udid, const QString &domain) const
{
    const QString path = _tools.tool(QStringLiteral("ideviceinfo"));
    QStringList args = udidArguments(udid);
    if (!domain.isEmpty())
        args << QStringLiteral("-q") << domain;
    const ProcessResult r = runTool(path, args, _tools.options().queryTimeout);
    // A failed run and a run without a usable line both end as an empty map. deviceInfo turns that
    // into an exception, while flag and diskUsage turn it into nullopt.
    if (!r.started || r.exitCode != 0)
        return {};
    return parseLockdownOutput(r.standardOutput);
}

LockdownValues DeviceQueries::deviceInfo(const QString &udid) const
{
    LockdownValues values = queryDomain(udid);
    if (values.isEmpty())
        throw ToolError(_tools.texts().deviceReadFailed());
    return values;
}

std::optional<StorageInfo> DeviceQueries::diskUsage(const QString &udid) const
{
    return storageFromDiskUsage(queryDomain(udid, QStringLiteral("com.apple.disk_usage")));
}

std::optional<bool> DeviceQueries::flag(const QString &udid, const QString &domain,
                                        const QString &key) const
{
    const LockdownValues values = queryDomain(udid, domain);
    const auto it = values.constFind(key);
    if (it == values.cend())
        return std::nullopt;
    // The comparison is exact and case-sensitive: any value other than "true" counts as false, and
    // nullopt is kept for a missing key.
    return *it == QLatin1String("true");
}

std::optional<bool> DeviceQueries::findMyEnabled(const QString &udid) const
{
    return flag(udid, QStringLiteral("com.apple.fmip"), QStringLiteral("IsAssociated"));
}

std::optional<bool> DeviceQueries::willEncryptBackups(const QString &udid) const
{
    return flag(udid, QStringLiteral("com.apple.mobile.backup"), QStringLiteral("WillEncrypt"));
}

QStringList DeviceQueries::listDevices() const
{
    const QString path = _tools.tool(QStringLiteral("idevice_id"));
    const ProcessResult r = runTool(path, {QStringLiteral("-l")}, _tools.options().queryTimeout);
    // A list from a run that was stopped may be cut short, so it is dropped whole.
    if (!r.started || r.timedOut)
        return {};
    QStringList udids;
    for (const QString &line : QString::fromUtf8(r.standardOutput).split(QLatin1Char('\n'))) {
        const QString udid = trimText(line);
        if (!udid.isEmpty())
            udids << udid;
    }
    return udids;
}

DeviceSummary DeviceQueries::listDevice(const QString &udid) const
{
    // This query comes first because it throws for an unreadable phone, which spares the two
    // further queries below. Those leave their field at nullopt when their run fails, so the
    // summary survives without them.
    const LockdownValues info = deviceInfo(udid);
    DeviceSummary d;
    d.name = info.value(QStringLiteral("DeviceName"), QStringLiteral("iPhone"));
    d.ios = info.value(QStringLiteral("ProductVersion"), QStringLiteral("?"));
    d.udid = info.value(QStringLiteral("UniqueDeviceID"));
    d.model = info.value(QStringLiteral("ProductType"));
    d.storage = diskUsage(udid);
    if (!udid.isEmpty())
        d.encrypts = willEncryptBackups(udid);
    return d;
}

DeviceScan DeviceQueries::scanDevices() const
{
    DeviceScan scan;
    QStringList udids;
    try {
        udids = listDevices();
    } catch (const ToolError &e) {
        scan.toolMissing = true;
        scan.toolTooOld = e.kind() == ToolError::Kind::TooOld;
        scan.problemTitle = e.title();
        // The page shows its command in a box of its own, so the too-old detail leaves it out.
        scan.problemDetail = scan.toolTooOld ? _tools.texts().deviceToolTooOldDetail(
                                                   e.foundVersion(), e.neededVersion())
                                             : e.message();
        return scan;
    }
    // Each phone has its own try, so one locked phone does not hide the others.
    std::optional<QString> firstFailed;
    for (const QString &udid : udids) {
        try {
            scan.devices << listDevice(udid);
        } catch (const std::exception &) {
            if (!firstFailed)
                firstFailed = udid;
        }
    }
    // Failures are reported only when no phone could be read: with one failed and one readable
    // phone, the scan holds the readable one and no problem. With no phone connected, both lists
    // and problem fields stay empty.
    if (!scan.devices.isEmpty() || !firstFailed)
        return scan;
    // The exception caught above is not kept, so the phone is queried once more for the tool's own
    // words, which _explainLockdown matches against.
    const LockdownExplanation why = _explainLockdown(lockdownError(*firstFailed), _tools.texts());
    scan.problemTitle = why.title;
    scan.problemDetail = why.detail;
    scan.problemUdid = firstFailed;
    return scan;
}

QString DeviceQueries::lockdownError(const QString &udid) const
{
    const QString name = QStringLiteral("ideviceinfo");
    try {
        const QString path = _tools.tool(name);
        const std::chrono::milliseconds timeout = _tools.options().queryTimeout;
        const ProcessResult r = runTool(
            path, {QStringLiteral("-u"), udid, QStringLiteral("-k"), QStringLiteral("DeviceName")}, timeout);
        if (!r.started)
            return _tools.texts().deviceToolNotStarted(QDir::toNativeSeparators(path));
        if (const auto failed = toolRunFailure(r, name, timeout, _tools.texts()))
            return *failed;
        if (r.exitCode == 0)
            return {};
        // Both streams are joined, error output first, so the message is found whichever one the
        // tool wrote to.
        const QString said = trimText(QString::fromUtf8(r.standardError + r.standardOutput));
        // A silent run with a negative exit code counts as a crash. A silent run with a positive
        // one gives "", for which _explainLockdown has a text without an error.
        return said.isEmpty() && r.exitCode < 0 ? _tools.texts().deviceToolCrashed(name) : said;
    } catch (const ToolError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

PairResult DeviceQueries::pairDevice(const QString &udid) const
{
    const QString name = QStringLiteral("idevicepair");
    const QString path = _tools.tool(name);
    const std::chrono::milliseconds timeout = _tools.options().pairTimeout;
    const ProcessResult r = runTool(path, {QStringLiteral("-u"), udid, QStringLiteral("pair")}, timeout);
    if (!r.started)
        throw ProcessStartError(r.startError, path);
    // The time-out is checked before the output and exit code, so a run that was cut off cannot be
    // taken for a finished pairing.
    if (const auto failed = toolRunFailure(r, name, timeout, _tools.texts()))
        return {false, *failed};
    const QString text = trimText(QString::fromUtf8(r.standardOutput + r.standardError));
    if (text.isEmpty() && r.exitCode < 0)
        return {false, _tools.texts().deviceToolCrashed(name)};
    // Success needs both signs: exit code 0 without the word "SUCCESS" is a failure, and so is the
    // word with another exit code. The text goes back in either case.
    return {r.exitCode == 0 && text.contains(QLatin1String("SUCCESS")), text};
}

}  // namespace lumaret
