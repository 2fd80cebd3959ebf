/*
 * Selects the German texts by giving the base class "de".
 */
#include "app_localizations_de.h"

namespace lumaret {

AppLocalizationsDe::AppLocalizationsDe() : AppLocalizations(QStringLiteral("de")) {}

}  // namespace lumaret
