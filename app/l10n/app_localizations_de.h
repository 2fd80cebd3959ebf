#pragma once

#include "l10n/app_localizations.h"

namespace lumaret {

// The catalogue's texts in German.
class AppLocalizationsDe final : public AppLocalizations {
public:
    AppLocalizationsDe();
};

}  // namespace lumaret
