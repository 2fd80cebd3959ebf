#pragma once

#include "l10n/catalogue_keys.h"
#include "l10n/message_format.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace lumaret {

// The parsed texts of one language, in key order. Immutable once loaded; shared by every
// catalogue object of that language for the life of the process.
class CatalogueTexts final {
public:
    // Parses a language's text file (a JSON object from key name to text) against the key list.
    // Throws MessageFormatError naming the language and key when a key is missing, a text is not
    // a string or does not parse against its declared parameters.
    CatalogueTexts(const QString &languageCode, const QByteArray &json);

    // The texts of one of the six languages, read from the compiled-in resource on first use.
    // Thread-safe. Throws MessageFormatError as above, which a tested build never does.
    static const CatalogueTexts &forLanguage(const QString &languageCode);
    // The compiled-in text file of a language, as stored.
    static QByteArray resourceData(const QString &languageCode);

    const MessageLocale &locale() const { return _locale; }
    const MessagePattern &pattern(CatalogueKey key) const;
    // The finished text of a key without parameters.
    const QString &plainText(CatalogueKey key) const;

private:
    MessageLocale _locale;
    std::vector<MessagePattern> _patterns;
    std::vector<QString> _plain;
};

}  // namespace lumaret
