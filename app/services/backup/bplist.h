#pragma once

#include "services/base/message_error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>

namespace lumaret {

// A malformed binary property list. message() is one of the reader's fixed texts.
class PlistFormatError final : public MessageError {
public:
    using MessageError::MessageError;
};

// A reference inside a keyed archive: value is the index of the referenced object in "$objects".
struct PlistUid {
    quint64 value = 0;
    friend bool operator==(PlistUid a, PlistUid b) { return a.value == b.value; }
};

namespace detail {
struct PlistNode;
struct PlistDocument;
}  // namespace detail

// One value of a parsed property list. A light handle: copies share the parsed document, which
// stays alive while any handle to it exists. An object referenced from several places is one
// shared value (sameObject() tells), and a container may contain itself. Read-only and safe to
// read from several threads; accessors of the wrong type return an empty value, never throw.
class PlistValue final {
public:
    enum class Type { Null, Bool, Integer, Real, Date, Data, String, Uid, Array, Dict };

    PlistValue() = default;

    Type type() const;
    bool isNull() const { return type() == Type::Null; }
    bool isArray() const { return type() == Type::Array; }
    bool isDict() const { return type() == Type::Dict; }

    bool toBool() const;
    qint64 toInteger() const;
    // Integer or real as a double.
    double toReal() const;
    QString toString() const;
    PlistUid toUid() const;
    // Data: a view into the parsed input, valid while this value (or any handle of its document)
    // lives. toByteArray() copies it.
    QByteArrayView data() const;
    QByteArray toByteArray() const { return data().toByteArray(); }
    // Date: microseconds since 1970-01-01 UTC, or nullopt for a date that no calendar can hold
    // (NaN, infinite, or beyond 8.64e15 ms from 1970).
    std::optional<qint64> dateMicros() const;
    // Date as a UTC date-time at millisecond precision; invalid when dateMicros() is nullopt.
    QDateTime toDateTime() const;

    // Array: members in order. Dict: entries in first-seen key order.
    qsizetype size() const;
    PlistValue at(qsizetype index) const;
    QStringList keys() const;
    bool contains(const QString &key) const;
    PlistValue value(const QString &key) const;

    // Whether both handles name the same parsed object.
    bool sameObject(const PlistValue &other) const { return _node && _node == other._node; }

private:
    friend PlistValue parseBplist(const QByteArray &bytes);

// The data value of `key` in the top dictionary of a binary property list (the last one when the
// key repeats), reading nothing else of the document: the top dictionary's entries are walked
// once and no object is kept, so a file declaring millions of objects costs time in proportion
// to that dictionary and no memory beyond the value. nullopt when the top object is no
// dictionary, lacks the key, or holds something else than data there. Throws PlistFormatError
// as parseBplist does for what it reads. Pure function, any thread.
std::optional<QByteArray> bplistRootData(const QByteArray &bytes, const QString &key);
    PlistValue(std::shared_ptr<const detail::PlistDocument> doc, const detail::PlistNode *node)
        : _doc(std::move(doc)), _node(node)
    {
    }
    std::shared_ptr<const detail::PlistDocument> _doc;
    const detail::PlistNode *_node = nullptr;
};

// Reads a whole binary property list ("bplist00") and returns its top object. Pure function, any
// thread. Throws PlistFormatError with one of: "pas un plist binaire", "plist binaire tronqué",
// "référence hors table", "plist trop imbriqué", "type de plist inconnu 0x<marker>", and
// "clés de plist trop longues" when dictionary keys, counted at every use, add up to far more
// text than the input holds (many entries naming one long object as their key). Outside bytes
// never cause a crash; time and memory stay proportional to the input.
PlistValue parseBplist(const QByteArray &bytes);

// The data value of `key` in the top dictionary of a binary property list (the last one when the
// key repeats), reading nothing else of the document: the top dictionary's entries are walked
// once and no object is kept, so a file declaring millions of objects costs time in proportion
// to that dictionary and no memory beyond the value. nullopt when the top object is no
// dictionary, lacks the key, or holds something else than data there. Throws PlistFormatError
// as parseBplist does for what it reads. Pure function, any thread.
std::optional<QByteArray> bplistRootData(const QByteArray &bytes, const QString &key);

}  // namespace lumaret
