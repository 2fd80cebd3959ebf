#pragma once

#include "services/base/snapshot_settings.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace lumaret {

class PreferencesStore;

// The user's choice of interface language: one of the catalogue's codes, or the empty text, which
// follows the computer's preferred languages. Notifies its listeners when the choice changes.
// UI thread only.
class LocaleController final : public QObject {
    Q_OBJECT
public:
    static constexpr char kPreferenceKey[] = "ui.locale";
    // The computer's preferred languages, most preferred first ("de-CH", "nl", ...).
    using PreferredLanguages = std::function<QStringList()>;

    // Without a store, the user's preferences; without a list, the system locale's UI languages.
    LocaleController(std::unique_ptr<PreferencesStore> preferences, SnapshotSettings snapshot,
                     PreferredLanguages preferred = {}, QObject *parent = nullptr);
    ~LocaleController() override;

    // The process's controller, made at the first call with the empty choice.
    static LocaleController &instance();

    // Reads the stored choice and makes l10n::tr() the catalogue of the locale to show.
    void load();
    // Reads the stored choice and starts reading the texts of the locale to show on a worker, so
    // that load() waits for less of it on the UI thread.
    void preload();
    // The choice ("" = follow the computer).
    QString value() const { return _value; }
    // The catalogue language to show now: "de", "en", "es", "fr", "it" or "pt".
    QString locale() const;
    // Stores the choice, then takes it and notifies. When the store cannot save it, the choice is
    // still taken for the rest of the run, and PreferencesError is thrown once the listeners have
    // been told (a new language shown may have made its caller's screen anew).
    void set(const QString &code);

    // A non-empty choice is taken when it is exactly one of the six codes, else English; an empty
    // one takes the first preferred language whose language (region ignored) has a catalogue,
    // else English.
    static QString resolve(const QString &choice, const QStringList &preferred);

Q_SIGNALS:
    void valueChanged(const QString &value);

private:
    std::unique_ptr<PreferencesStore> _preferences;
    SnapshotSettings _snapshot;
    PreferredLanguages _preferred;
    QString _value;
};

}  // namespace lumaret
