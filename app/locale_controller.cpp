/*
 * Keeps the chosen language code in _value and works out the language to show afresh at each call
 * of locale(). load() and preload() both fill _value from the preferences; preload() also starts a
 * background read of the texts that load() then looks up. A snapshot language, when there is one,
 * outranks the stored choice in locale() but leaves value() alone. set() stores and announces a
 * choice without itself changing l10n::tr().
 */
#include "locale_controller.h"

#include "l10n/app_localizations.h"
#include "l10n/catalogue_texts.h"
#include "services/base/preferences.h"
#include "services/base/worker.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>

#include <exception>

namespace lumaret {

namespace {

const QString kFallback = QStringLiteral("en");

QStringList systemPreferredLanguages()
{
    return QLocale::system().uiLanguages();
}

// The language of a preferred locale name, by Qt's reading of it (which also maps deprecated
// codes to their current ones); QLocale::C for anything it does not know.
QLocale::Language languageOf(const QString &localeName)
{
    return QLocale(localeName).language();
}

}  // namespace

LocaleController::LocaleController(std::unique_ptr<PreferencesStore> preferences,
                                   SnapshotSettings snapshot, PreferredLanguages preferred,
                                   QObject *parent)
    : QObject(parent),
      _preferences(preferences ? std::move(preferences) : std::make_unique<SettingsPreferences>()),
      _snapshot(std::move(snapshot)),
      _preferred(preferred ? std::move(preferred) : systemPreferredLanguages)
{
}

LocaleController::~LocaleController() = default;

LocaleController &LocaleController::instance()
{
    // The pointer turns null when the application object deletes its child, so a later call makes
    // a new controller instead of returning a dangling one.
    static QPointer<LocaleController> controller;
    if (!controller) {
        controller = new LocaleController(nullptr, SnapshotSettings::current(), {},
                                          QCoreApplication::instance());
    }
    return *controller;
}

void LocaleController::load()
{
    _value = _preferences->value(QString::fromLatin1(kPreferenceKey)).toString();
    l10n::setTr(*lookupAppLocalizations(locale()));
}

void LocaleController::preload()
{
    // Sets the choice without emitting valueChanged. The code is resolved here and captured by
    // value, so the worker never touches the controller.
    _value = _preferences->value(QString::fromLatin1(kPreferenceKey)).toString();
    // A failure is met again, and reported, by load().
    (void)runInBackground([code = locale()] { (void)CatalogueTexts::forLanguage(code); });
}

QString LocaleController::locale() const
{
    return resolve(_snapshot.snapshotLang.value_or(_value), _preferred());
}

void LocaleController::set(const QString &code)
{
    std::exception_ptr unsaved;
    try {
        keepValue(*_preferences, QString::fromLatin1(kPreferenceKey), code);
    } catch (const PreferencesError &) {
        unsaved = std::current_exception();
    }
    if (code != _value) {
        _value = code;
        Q_EMIT valueChanged(_value);
    }
    if (unsaved)
        std::rethrow_exception(unsaved);
}

QString LocaleController::resolve(const QString &choice, const QStringList &preferred)
{
    if (!choice.isEmpty()) {
        // Only an exact match counts: a stored "de-CH" gives "en" here, though as a preferred name
        // it would give "de".
        for (QStringView code : kSupportedLanguages) {
            if (code == choice)
                return code.toString();
        }
        return kFallback;
    }
    for (const QString &name : preferred) {
        const QLocale::Language language = languageOf(name);
        if (language == QLocale::C || language == QLocale::AnyLanguage)
            continue;
        // With "nl" then "de-CH" preferred, Dutch matches no catalogue, so the outer loop goes on
        // and German gives "de".
        for (QStringView code : kSupportedLanguages) {
            if (languageOf(code.toString()) == language)
                return code.toString();
        }
    }
    return kFallback;
}

}  // namespace lumaret
