#pragma once

#include "services/device/device_types.h"
#include "services/device/tool_locator.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumaret {

// "-u" and udid, or nothing for an empty udid (the only connected phone).
QStringList udidArguments(const QString &udid);

// Key and value lines of ideviceinfo: split at the first ": " (skipped when missing or at the
// start of the line), both sides trimmed; a later key replaces an earlier one.
LockdownValues parseLockdownOutput(const QByteArray &output);

// Capacity and free space of the "com.apple.disk_usage" domain; nullopt unless both are numbers.
std::optional<StorageInfo> storageFromDiskUsage(const LockdownValues &values);

// The catalogue text of a tool run that timed out, naming the tool and its limit; nullopt for a
// run that ended by itself.
std::optional<QString> toolRunFailure(const ProcessResult &result, const QString &tool,
                                      std::chrono::milliseconds timeout, const AppLocalizations &texts);

// Why a phone cannot be read, from the error text of a minimal lockdown query ("" included).
LockdownExplanation _explainLockdown(const QString &error, const AppLocalizations &texts);

// The lockdown queries, device scan and pairing. Every call runs device tools and blocks until
// they end or time out: call it from a worker thread (DeviceService does). An empty udid means
// "the only connected phone". A missing or too old tool throws ToolError; a tool that fails or
// exits non-zero gives an empty result instead, except where a method says otherwise. Stateless
// apart from the locator's version cache, so copies may run on several threads.
class DeviceQueries final {
public:
    explicit DeviceQueries(ToolLocator tools) : _tools(std::move(tools)) {}

    const ToolLocator &locator() const { return _tools; }

    // Lockdown values, of one domain when domain is not empty; empty when the run fails.
    LockdownValues queryDomain(const QString &udid = {}, const QString &domain = {}) const;
    // All lockdown values; throws ToolError(deviceReadFailed) when there are none.
    LockdownValues deviceInfo(const QString &udid = {}) const;
    std::optional<StorageInfo> diskUsage(const QString &udid = {}) const;
    std::optional<bool> findMyEnabled(const QString &udid) const;
    std::optional<bool> willEncryptBackups(const QString &udid) const;
    // The udids that idevice_id lists, in its order.
    QStringList listDevices() const;
    // Throws ToolError(deviceReadFailed) when the phone cannot be read.
    DeviceSummary listDevice(const QString &udid) const;
    // Never throws for a missing tool or an unreadable phone.
    DeviceScan scanDevices() const;
    // "" when a minimal query works, else the tool's error text, or a catalogue text naming the
    // tool when it could not start, timed out or crashed without a word.
    QString lockdownError(const QString &udid) const;
    // Throws ToolError, or ProcessStartError when idevicepair cannot start. A run that timed out
    // or crashed without a word fails with a catalogue text naming the tool.
    PairResult pairDevice(const QString &udid) const;

    // Runs the tool at path with the tools' environment (plus extra variables) and a time-out.
    ProcessResult runTool(const QString &path, const QStringList &arguments,
                          std::chrono::milliseconds timeout,
                          const QProcessEnvironment &extra = {}) const;

private:
    std::optional<bool> flag(const QString &udid, const QString &domain, const QString &key) const;

    ToolLocator _tools;
};

}  // namespace lumaret
