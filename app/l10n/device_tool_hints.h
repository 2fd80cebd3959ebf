#pragma once

#include <QString>

namespace lumaret {

// The commands that the device-tool texts show to install or update libimobiledevice's tools, given
// as their {command} argument. They name Debian's package.
inline QString installToolCommand()
{
    return QStringLiteral("sudo apt install libimobiledevice-utils");
}

inline QString upgradeToolCommand()
{
    return QStringLiteral("sudo apt install --only-upgrade libimobiledevice-utils");
}

}  // namespace lumaret
