#pragma once

#include "l10n/app_localizations.h"

namespace lumaret {

// The catalogue's texts in English.
class AppLocalizationsEn final : public AppLocalizations {
public:
    AppLocalizationsEn();
};

}  // namespace lumaret
