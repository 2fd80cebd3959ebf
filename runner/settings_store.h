#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>

namespace lumaret {

// The runner's preferences; tests replace the store with one in memory. UI thread only.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // An invalid QVariant when the key was never written.
    virtual QVariant value(const QString &key) const = 0;
    virtual void setValue(const QString &key, const QVariant &value) = 0;
};

// The user's preferences file (organisation and application "Lumaret").
class QSettingsStore final : public SettingsStore {
public:
    QSettingsStore() : _settings(QStringLiteral("Lumaret"), QStringLiteral("Lumaret")) {}
    QVariant value(const QString &key) const override { return _settings.value(key); }
    void setValue(const QString &key, const QVariant &value) override
    {
        _settings.setValue(key, value);
    }

private:
    QSettings _settings;
};

}  // namespace lumaret
