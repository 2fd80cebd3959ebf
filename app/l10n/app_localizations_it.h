#pragma once

#include "l10n/app_localizations.h"

namespace lumaret {

// The catalogue's texts in Italian.
class AppLocalizationsIt final : public AppLocalizations {
public:
    AppLocalizationsIt();
};

}  // namespace lumaret
