/*
 * Turns locale names into message catalogues and holds the one that the program currently shows. A
 * lookup cuts the name down to its language code and makes the matching subclass, whose base
 * constructor attaches the shared texts of that language. The l10n functions keep one catalogue
 * per language, filled on demand under a mutex, and publish the current one through an atomic
 * pointer. Once a language is set, tr() therefore takes no lock.
 */
#include "app_localizations.h"

#include "l10n/app_localizations_de.h"
#include "l10n/app_localizations_en.h"
#include "l10n/app_localizations_es.h"
#include "l10n/app_localizations_fr.h"
#include "l10n/app_localizations_it.h"
#include "l10n/app_localizations_pt.h"
#include "l10n/catalogue_texts.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace lumaret {

UnsupportedLocaleError::UnsupportedLocaleError(const QString &locale)
    : std::runtime_error(
          QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"%1\". "
                         "The application asked for a language it has no texts for; please "
                         "report this fault.")
              .arg(locale)
              .toStdString())
{
}

AppLocalizations::AppLocalizations(const QString &languageCode)
    : localeName(languageCode), _texts(&CatalogueTexts::forLanguage(languageCode))
{
}

QString AppLocalizations::plain(CatalogueKey key) const
{
    return _texts->plainText(key);
}

QString AppLocalizations::format(CatalogueKey key, const std::vector<MessageValue> &args) const
{
    return _texts->pattern(key).format(_texts->locale(), args);
}

namespace {

QStringView languageCode(QStringView localeName)
{
    // Region, script, encoding and modifier all follow one of these separators.
    qsizetype end = 0;
    // "pt_BR.UTF-8" stops at index 2 and gives "pt"; a name without a separator, such as "de", is
    // taken whole, and an empty one stays empty.
    while (end < localeName.size() && !QStringView(u"_-.@").contains(localeName[end]))
        ++end;
    return localeName.first(end);
}

}  // namespace

bool isSupportedLocale(QStringView localeName)
{
    const QStringView code = languageCode(localeName);
    return std::find(kSupportedLanguages.begin(), kSupportedLanguages.end(), code) !=
           kSupportedLanguages.end();
}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(QStringView localeName)
{
    const QStringView code = languageCode(localeName);
    if (code == u"de")
        return std::make_unique<AppLocalizationsDe>();
    if (code == u"en")
        return std::make_unique<AppLocalizationsEn>();
    if (code == u"es")
        return std::make_unique<AppLocalizationsEs>();
    if (code == u"fr")
        return std::make_unique<AppLocalizationsFr>();
    if (code == u"it")
        return std::make_unique<AppLocalizationsIt>();
    if (code == u"pt")
        return std::make_unique<AppLocalizationsPt>();
    // A language added to kSupportedLanguages but not to the chain above would also end here, so
    // the two must grow together.
    throw UnsupportedLocaleError(localeName.toString());
}

Qt::LayoutDirection AppLocalizations::textDirection() const
{
    return QLocale(localeName).textDirection();
}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale &locale)
{
    // QLocale::name() has the form "de_AT"; the overload called here drops the part after the
    // underscore.
    return lookupAppLocalizations(locale.name());
}

namespace l10n {

namespace {

// One catalogue per language for the life of the process, so that a reference from tr() never
// dangles when the language changes.
const AppLocalizations &processCatalogue(const QString &languageCode)
{
    static std::mutex mutex;
    static std::array<std::unique_ptr<AppLocalizations>, kSupportedLanguages.size()> catalogues;
    const std::lock_guard lock(mutex);
    const auto it = std::find(kSupportedLanguages.begin(), kSupportedLanguages.end(), languageCode);
    // The slot is the language's place in kSupportedLanguages, used unchecked, so the code must be
    // in that list. "fr" is, and so is the localeName of any constructed catalogue, because
    // CatalogueTexts::forLanguage() throws for other codes.
    auto &slot = catalogues[static_cast<std::size_t>(it - kSupportedLanguages.begin())];
    if (!slot)
        slot = lookupAppLocalizations(languageCode);
    return *slot;
}

// Null until the first call of tr() or setTr().
std::atomic<const AppLocalizations *> current{nullptr};

}  // namespace

const AppLocalizations &tr()
{
    const AppLocalizations *catalogue = current.load();
    if (!catalogue) {
        const AppLocalizations *french = &processCatalogue(QStringLiteral("fr"));
        // French is installed only if no language has been set since the load above. If setTr()
        // got in between, the exchange fails and writes the newer pointer into catalogue, so the
        // chosen language is kept and catalogue is non-null either way.
        if (current.compare_exchange_strong(catalogue, french))
            catalogue = french;
    }
    return *catalogue;
}

void setTr(const AppLocalizations &catalogue)
{
    // Stores the process-wide catalogue of the same language, not the argument's address, so the
    // caller may destroy its own object afterwards.
    current.store(&processCatalogue(catalogue.localeName));
}

}  // namespace l10n

}  // namespace lumaret
