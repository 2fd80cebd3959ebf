#pragma once

#include "l10n/catalogue_keys.h"
#include "l10n/message_format.h"

#include <QLocale>
#include <QString>
#include <QStringView>

#include <array>
#include <memory>
#include <stdexcept>

namespace lumaret {

class CatalogueTexts;

// The languages of the catalogue, in lookup order; each is also the catalogue's localeName.
inline constexpr std::array<QStringView, 6> kSupportedLanguages = {u"de", u"en", u"es",
                                                                    u"fr", u"it", u"pt"};

// A locale whose language has no catalogue.
class UnsupportedLocaleError final : public std::runtime_error {
public:
    explicit UnsupportedLocaleError(const QString &locale);
};

// The message catalogue of one language: one accessor per key, returning a new finished text on
// each call (plain texts take no arguments, the others take theirs in declared order). The texts
// are compiled-in data shared by every catalogue of the language; a catalogue holds nothing else
// and never changes, so it may be read from any thread. Made only by lookupAppLocalizations (or
// directly as one of the six subclasses).
class AppLocalizations {
public:
    virtual ~AppLocalizations() = default;
    AppLocalizations(const AppLocalizations &) = delete;
    AppLocalizations &operator=(const AppLocalizations &) = delete;

    // The language code ("de", "en", "es", "fr", "it" or "pt"), for date and number formats too.
    const QString localeName;
    // The direction of the language's paragraphs: a composed text runs in it whatever the first
    // letter of a name set into it.
    Qt::LayoutDirection textDirection() const;

#include "l10n/app_localizations_accessors.inc"

protected:
    // Throws MessageFormatError if the language's compiled-in texts are broken (see
    // CatalogueTexts::forLanguage), which a tested build never does.
    explicit AppLocalizations(const QString &languageCode);

private:
    QString plain(CatalogueKey key) const;
    QString format(CatalogueKey key, const std::vector<MessageValue> &args) const;

    const CatalogueTexts *_texts;
};

// True when the locale name's language code (the part before any "_" or "-") is one of the six.
bool isSupportedLocale(QStringView localeName);

// A new catalogue for the language code of localeName ("pt_PT" and "pt-PT" give Portuguese); the
// region and script are ignored and the comparison is exact. Throws UnsupportedLocaleError for any
// other language.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(QStringView localeName);
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale &locale);

namespace l10n {

// The catalogue of the language shown; French until start-up sets it. The reference stays valid for
// the life of the process. Qualify it (l10n::tr()): inside a QObject class a bare tr is QObject::tr.
const AppLocalizations &tr();

// Makes the language of `catalogue` the one that tr() returns. Called on the user-interface thread.
void setTr(const AppLocalizations &catalogue);

}  // namespace l10n

}  // namespace lumaret
