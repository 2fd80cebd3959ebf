#pragma once

#include <QString>

namespace lumaret {

// Makes Qt's own texts (file dialogs, print preview, standard buttons) follow the interface
// language: replaces the installed Qt translation with the one for languageCode ("de", "pt", ...)
// from Qt's translations folder. English needs none. Returns false when no translation was found,
// in which case Qt's texts stay English. Call on the thread that owns the application object,
// after the application object exists.
bool installQtTranslations(const QString &languageCode);

}  // namespace lumaret
