#pragma once

#include "services/device/device_types.h"

#include <QString>

namespace lumaret {

class AppLocalizations;
class DeviceQueries;

// The battery, storage, hardware and system rows of a phone, under their French label keys, in a
// fixed order; unknown or empty values are left out. Runs ideviceinfo: call it from a worker
// thread. Throws ToolError when ideviceinfo is missing or too old.
DeviceDetailSections deviceDetails(const DeviceQueries &queries, const QString &udid = {});

// The display label of one of the 22 French label keys in texts' language; any other text comes
// back unchanged.
QString deviceFieldLabel(const QString &labelKey, const AppLocalizations &texts);
// The same in the language shown (l10n::tr()); for the user-interface thread.
QString deviceFieldLabel(const QString &labelKey);

}  // namespace lumaret
