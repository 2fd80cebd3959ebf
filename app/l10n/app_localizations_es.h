#pragma once

#include "l10n/app_localizations.h"

namespace lumaret {

// The catalogue's texts in Spanish.
class AppLocalizationsEs final : public AppLocalizations {
public:
    AppLocalizationsEs();
};

}  // namespace lumaret
