/*
 * Selects the Portuguese texts by giving the base class "pt".
 */
#include "app_localizations_pt.h"

namespace lumaret {

AppLocalizationsPt::AppLocalizationsPt() : AppLocalizations(QStringLiteral("pt")) {}

}  // namespace lumaret
