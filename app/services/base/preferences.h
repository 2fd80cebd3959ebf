#pragma once

#include <QHash>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <stdexcept>

namespace lumaret {

// The preferences could not be saved.
class PreferencesError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The user's preferences, one value per key. UI thread only; writes are kept across runs by the
// real store and forgotten by the one in memory.
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;
    // An invalid QVariant when the key was never written or was removed.
    virtual QVariant value(const QString &key) const = 0;
    virtual void setValue(const QString &key, const QVariant &value) = 0;
    virtual void remove(const QString &key) = 0;
    // Waits until the writes so far are saved; throws PreferencesError when they could not be.
    // Callers that must know a write landed call it after setValue.
    virtual void sync() {}
};

// Writes one value and waits until it is saved. When it cannot be, the key gets its earlier value
// back (or none) and PreferencesError is thrown.
void commitValue(PreferencesStore &store, const QString &key, const QVariant &value);

// The preferences file of organisation and application "Lumaret".
class SettingsPreferences final : public PreferencesStore {
public:
    SettingsPreferences();
    QVariant value(const QString &key) const override;
    void setValue(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;
    void sync() override;

private:
    QSettings _settings;
};

// Preferences that live only as long as the object; for tests and throw-away runs.
class MemoryPreferences final : public PreferencesStore {
public:
    QVariant value(const QString &key) const override { return _values.value(key); }
    void setValue(const QString &key, const QVariant &value) override { _values.insert(key, value); }
    void remove(const QString &key) override { _values.remove(key); }

private:
    QHash<QString, QVariant> _values;
};

}  // namespace lumaret
