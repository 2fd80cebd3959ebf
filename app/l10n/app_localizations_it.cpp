/*
 * Selects the Italian texts by giving the base class "it".
 */
#include "app_localizations_it.h"

namespace lumaret {

AppLocalizationsIt::AppLocalizationsIt() : AppLocalizations(QStringLiteral("it")) {}

}  // namespace lumaret
