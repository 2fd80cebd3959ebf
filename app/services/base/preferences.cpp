#include "preferences.h"

namespace lumaret {

void commitValue(PreferencesStore &store, const QString &key, const QVariant &value)
{
    const QVariant previous = store.value(key);
    store.setValue(key, value);
    try {
        store.sync();
    } catch (...) {
        if (previous.isValid())
            store.setValue(key, previous);
        else
            store.remove(key);
        throw;
    }
}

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

void SettingsPreferences::sync()
{
    _settings.sync();
    if (_settings.status() != QSettings::NoError)
        throw PreferencesError("the preferences file could not be saved: "
                               + _settings.fileName().toStdString());
}

}  // namespace lumaret
