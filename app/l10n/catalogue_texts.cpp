/*
 * Reads each language's JSON texts from the compiled-in resources, parses them once and serves
 * them by key. The constructor walks the key list rather than the JSON, so both vectors follow the
 * order of catalogueKeys() and a key's enum value serves as the index. forLanguage() makes one
 * instance per language on first request, with the bytes that resourceData() supplies.
 */
#include "catalogue_texts.h"

#include "l10n/app_localizations.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

// The texts are compiled into the engine's static archive: naming their registration here keeps
// the linker from dropping them from programs that link the archive directly.
static void registerTextResources()
{
    // The macro declares an external function and so must be used outside any namespace, which is
    // why this helper stands before lumaret opens.
    Q_INIT_RESOURCE(texts);
}

namespace lumaret {

CatalogueTexts::CatalogueTexts(const QString &languageCode, const QByteArray &json)
    : _locale(languageCode)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // This also catches a resource that could not be opened: resourceData() then returns an empty
    // array, which is not valid JSON.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw MessageFormatError(
            QStringLiteral("%1: not a JSON object (%2)").arg(languageCode, error.errorString()));
    const QJsonObject texts = doc.object();
    const auto &keys = catalogueKeys();
    _patterns.reserve(keys.size());
    _plain.reserve(keys.size());
    for (const CatalogueKeySpec &entry : keys) {
        // Names in the file that the key list lacks are not looked at and cause no error.
        const QJsonValue value = texts.value(entry.name);
        if (!value.isString())
            throw MessageFormatError(
                QStringLiteral("%1: no text for %2").arg(languageCode, entry.name));
        try {
            _patterns.push_back(MessagePattern::parse(value.toString(), entry.params));
        } catch (const MessageFormatError &e) {
            // The parser knows only the text and the offset, so the language and key are put in
            // front here.
            throw MessageFormatError(QStringLiteral("%1: %2: %3")
                                         .arg(languageCode, entry.name, QString::fromUtf8(e.what())));
        }
        // Texts without parameters are plain literals; finish them once.
        _plain.push_back(entry.params.isEmpty() ? _patterns.back().format(_locale, {}) : QString());
    }
}

const CatalogueTexts &CatalogueTexts::forLanguage(const QString &languageCode)
{
    static std::array<std::once_flag, kSupportedLanguages.size()> once;
    static std::array<std::unique_ptr<CatalogueTexts>, kSupportedLanguages.size()> loaded;
    const auto it = std::find(kSupportedLanguages.begin(), kSupportedLanguages.end(), languageCode);
    if (it == kSupportedLanguages.end())
        throw MessageFormatError(QStringLiteral("no texts for language \"%1\"").arg(languageCode));
    const auto i = static_cast<std::size_t>(it - kSupportedLanguages.begin());
    // With one flag per language, loading one does not hold up another. If the constructor throws,
    // the flag stays unset and the next call tries again.
    std::call_once(once[i], [&] {
        loaded[i] = std::make_unique<CatalogueTexts>(languageCode, resourceData(languageCode));
    });
    return *loaded[i];
}

QByteArray CatalogueTexts::resourceData(const QString &languageCode)
{
    static std::once_flag registered;
    std::call_once(registered, registerTextResources);
    QFile file(QStringLiteral(":/l10n/%1.json").arg(languageCode));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

const MessagePattern &CatalogueTexts::pattern(CatalogueKey key) const
{
    return _patterns[static_cast<std::size_t>(key)];
}

const QString &CatalogueTexts::plainText(CatalogueKey key) const
{
    // Empty for a key that declares parameters; such a text has to go through pattern().
    return _plain[static_cast<std::size_t>(key)];
}

}  // namespace lumaret
