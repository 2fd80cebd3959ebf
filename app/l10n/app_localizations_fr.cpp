/*
 * Selects the French texts by giving the base class "fr".
 */
#include "app_localizations_fr.h"

namespace lumaret {

AppLocalizationsFr::AppLocalizationsFr() : AppLocalizations(QStringLiteral("fr")) {}

}  // namespace lumaret
