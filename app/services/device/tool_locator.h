#pragma once

#include "services/base/message_error.h"
#include "services/device/device_tool_options.h"
#include "services/device/process_runner.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

namespace lumaret {

class AppLocalizations;

// A device tool that is missing or too old. message() is a catalogue text ready for display,
// and also what().
class ToolError final : public MessageError {
public:
    using MessageError::MessageError;
};

using ToolVersion = QList<int>;

// The first "major.minor[.patch]" of a tool's -v output; {0} when there is none.
ToolVersion parseToolVersion(const QByteArray &output);

// <0, 0, >0 like strcmp; a missing element counts as 0, so {1, 4} equals {1, 4, 0}.
int compareVersions(const ToolVersion &a, const ToolVersion &b);

// Finds the libimobiledevice tools. Copies may be shared between threads: the version cache is
// locked, everything else is read-only.
class ToolLocator final {
public:
    ToolLocator(DeviceToolOptions options, std::shared_ptr<const ProcessRunner> runner,
                const AppLocalizations &texts);

    // The path of the tool to run, looked up anew on every call. Throws ToolError (missing, or
    // best copy older than the minimum). Probes versions: call it from a worker thread.
    QString tool(const QString &name) const;

    // The version a copy prints for "-v", remembered per path, size and modification time; {0}
    // when it cannot run, prints no version or exceeds the version time-out.
    ToolVersion _versionOf(const QString &path) const;

    const DeviceToolOptions &options() const { return _options; }
    const ProcessRunner &runner() const { return *_runner; }
    const AppLocalizations &texts() const { return *_texts; }

    // A copy that writes its texts in another catalogue and shares this one's version cache.
    ToolLocator withTexts(const AppLocalizations &texts) const
    {
        ToolLocator copy = *this;
        copy._texts = &texts;
        return copy;
    }

private:
    QString helpersDir() const;

    struct VersionCache;
    DeviceToolOptions _options;
    std::shared_ptr<const ProcessRunner> _runner;
    const AppLocalizations *_texts;
    std::shared_ptr<VersionCache> _versions;
};

}  // namespace lumaret
