/*
 * Reads, writes and removes preferences by handing each call straight to one settings store,
 * opened under a fixed organisation and application name.
 */
#include "services/preferences.h"

namespace lumaret {

SettingsPreferences::SettingsPreferences()
    : _settings(QStringLiteral("Lumaret"), QStringLiteral("Lumaret"))
{
}

QVariant SettingsPreferences::value(const QString &key) const
{
    return _settings.value(key);
}

void SettingsPreferences::setValue(const QString &key, const QVariant &value)
{
    _settings.setValue(key, value);
}

void SettingsPreferences::remove(const QString &key)
{
    _settings.remove(key);
}

}  // namespace lumaret
