#pragma once

#include "l10n/app_localizations.h"

namespace lumaret {

// The catalogue's texts in Portuguese as written in Brazil.
class AppLocalizationsPt final : public AppLocalizations {
public:
    AppLocalizationsPt();
};

}  // namespace lumaret
