#pragma once

#include "l10n/app_localizations.h"

namespace lumaret {

// The catalogue's texts in French.
class AppLocalizationsFr final : public AppLocalizations {
public:
    AppLocalizationsFr();
};

}  // namespace lumaret
