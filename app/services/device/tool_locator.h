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

// A device tool that is missing or too old, or a phone it could not read. message() is a
// catalogue text ready for display, and also what(). Missing and too old are told apart because
// their remedies differ: "install" would send the user of an old copy to install what is there.
class ToolError final : public MessageError {
public:
    enum class Kind { Other, Missing, TooOld };

    explicit ToolError(const QString &message) : MessageError(message) {}
    ToolError(Kind kind, const QString &title, const QString &message)
        : MessageError(message), _kind(kind), _title(title)
    {
    }

    Kind kind() const { return _kind; }
    // The catalogue title of a missing or too old tool; empty for Kind::Other.
    QString title() const { return _title; }
    // For Kind::TooOld: the version of the best copy found and the one needed, joined by dots.
    QString foundVersion() const { return _found; }
    QString neededVersion() const { return _needed; }
    void setVersions(const QString &found, const QString &needed)
    {
        _found = found;
        _needed = needed;
    }

private:
    Kind _kind = Kind::Other;
    QString _title;
    QString _found;
    QString _needed;
};

using ToolVersion = QList<int>;

// The first "major.minor[.patch]" of a tool's -v output; {0} when there is none.
ToolVersion parseToolVersion(const QByteArray &output);

// <0, 0, >0 like strcmp; a missing element counts as 0, so {1, 4} equals {1, 4, 0}.
int compareVersions(const ToolVersion &a, const ToolVersion &b);

// The numbers joined by dots: "1.3.0".
QString joinVersion(const ToolVersion &v);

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
