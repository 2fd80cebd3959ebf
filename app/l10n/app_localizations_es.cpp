/*
 * Selects the Spanish texts by giving the base class "es".
 */
#include "app_localizations_es.h"

namespace lumaret {

AppLocalizationsEs::AppLocalizationsEs() : AppLocalizations(QStringLiteral("es")) {}

}  // namespace lumaret
