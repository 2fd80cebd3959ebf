/*
 * Selects the English texts by giving the base class "en".
 */
#include "app_localizations_en.h"

namespace lumaret {

AppLocalizationsEn::AppLocalizationsEn() : AppLocalizations(QStringLiteral("en")) {}

}  // namespace lumaret
