#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>

namespace lumaret::test {

// A property-list value for fixtures. Dictionaries keep their entries in the order given, so
// tests can write repeated keys and exact layouts.
struct PlistNode {
    enum class Kind { Null, Bool, Int, Real, Date, Data, String, Uid, Array, Dict };
    Kind kind = Kind::Null;
    bool boolean = false;
    qint64 integer = 0;
    double real = 0;  // also the date, in seconds since 2001-01-01 UTC
    QByteArray data;
    QString string;
    QList<PlistNode> items;
    QList<QPair<QString, PlistNode>> entries;

    static PlistNode null() { return {}; }
    static PlistNode boolean_(bool v);
    static PlistNode int_(qint64 v);
    static PlistNode real_(double v);
    static PlistNode date(double secondsSince2001);
    static PlistNode data_(const QByteArray &v);
    static PlistNode str(const QString &v);
    static PlistNode uid(quint64 v);
    static PlistNode array(const QList<PlistNode> &v);
    static PlistNode dict(const QList<QPair<QString, PlistNode>> &v);

    // Appends an entry to a dictionary and returns *this.
    PlistNode &set(const QString &key, const PlistNode &value);
};

// The binary form ("bplist00"). Objects are written once each, in depth-first order, top first.
QByteArray writeBinaryPlist(const PlistNode &root);

// A binary property list of about `bytes` bytes whose top dictionary holds the given data values
// and, under "Padding", an array of as many distinct one-byte objects as fit: a file that
// declares millions of objects around a real keybag.
QByteArray manyObjectsPlist(const QList<QPair<QString, QByteArray>> &data, qint64 bytes);

// The XML form, as Apple's tools write it.
QByteArray writeXmlPlist(const PlistNode &root);

}  // namespace lumaret::test
