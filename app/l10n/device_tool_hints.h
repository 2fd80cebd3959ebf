#pragma once

#include <QString>

namespace lumaret {

// The command that the device-tool texts show, given as their {command} argument: Debian's
// package of libimobiledevice's tools, and the USB multiplexer without which they see no phone on
// USB. The same command helps a copy that is too old: it installs or upgrades Debian's own.
inline QString installToolCommand()
{
    return QStringLiteral("sudo apt install libimobiledevice-utils usbmuxd");
}

}  // namespace lumaret
