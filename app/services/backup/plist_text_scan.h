#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumaret {

// Picks values out of the text of an XML property list by their keys without parsing it: the
// first "<key>KEY</key>" followed, after white space, by one of the named elements gives that
// element's text, raw as written (entities are left as they are). Whatever the text holds, each
// key costs one pass over it, so a file of unfinished elements cannot make a reading slow.
// Not thread-safe: one per text.
class PlistTextScanner final {
public:
    explicit PlistTextScanner(QString text) : _text(std::move(text)) {}

    // The text of the first "<element>...</element>" that follows "<key>key</key>", for element
    // one of `elements`; nullopt when no occurrence of the key is followed by a finished one.
    std::optional<QString> value(const QString &key, const QStringList &elements);

private:
    struct CloseSearch {
        qsizetype from = -1;  // where the last search for the closing tag started
        qsizetype at = -1;    // where it found it, -1 when it is nowhere after `from`
    };

    qsizetype closingTagFrom(const QString &element, qsizetype from);

    QString _text;
    QHash<QString, CloseSearch> _closings;
};

}  // namespace lumaret
