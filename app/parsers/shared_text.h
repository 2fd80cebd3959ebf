#pragma once

#include <QAtomicInt>
#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <type_traits>
#include <utility>

namespace lumaret {

// A text that many records repeat (a direction, a conversation key, a handle, a name), held
// through one pointer: the rows that name the same value share one immutable copy, so a record
// pays 8 bytes for it instead of a QString's 24. Reads like a const QString; "" when empty.
class SharedText final {
public:
    SharedText() = default;
    SharedText(const QString &text)  // NOLINT: stands in for a QString
    {
        if (!text.isEmpty())
            _d = new Node{1, text};
    }
    SharedText(QString &&text)  // NOLINT
    {
        if (!text.isEmpty())
            _d = new Node{1, std::move(text)};
    }
    SharedText(QLatin1StringView text) : SharedText(QString(text)) {}  // NOLINT
    SharedText(const char16_t *text) : SharedText(QString::fromUtf16(text)) {}  // NOLINT
    SharedText(const char *utf8) : SharedText(QString::fromUtf8(utf8)) {}  // NOLINT
    SharedText(const SharedText &other) : _d(other._d) { retain(); }
    SharedText(SharedText &&other) noexcept : _d(std::exchange(other._d, nullptr)) {}
    SharedText &operator=(const SharedText &other)
    {
        SharedText copy(other);
        std::swap(_d, copy._d);
        return *this;
    }
    SharedText &operator=(SharedText &&other) noexcept
    {
        std::swap(_d, other._d);
        return *this;
    }
    ~SharedText()
    {
        if (_d && _d->ref.loadRelaxed() != -1 && !_d->ref.deref())
            delete _d;
    }

    // A text kept for the whole run (the stored directions): copies of it count nothing, so
    // rows on many threads can take it without touching a shared counter.
    static SharedText forever(const QString &text)
    {
        SharedText t;
        if (!text.isEmpty())
            t._d = new Node{-1, text};
        return t;
    }

    const QString &str() const { return _d ? _d->text : empty(); }
    operator const QString &() const { return str(); }  // NOLINT
    bool isEmpty() const { return !_d; }
    qsizetype size() const { return str().size(); }
    // Whether both hold the one same copy (equal texts may still be two copies).
    bool sharesWith(const SharedText &other) const { return _d == other._d; }

    friend bool operator==(const SharedText &a, const SharedText &b)
    {
        return a._d == b._d || a.str() == b.str();
    }
    template <typename T>
        requires(!std::is_same_v<T, SharedText> && std::is_convertible_v<const T &, QStringView>)
    friend bool operator==(const SharedText &a, const T &b)
    {
        return QStringView(a.str()) == QStringView(b);
    }
    friend bool operator==(const SharedText &a, QLatin1StringView b) { return a.str() == b; }
    friend bool operator==(const SharedText &a, const char *utf8)
    {
        return a.str() == QString::fromUtf8(utf8);
    }
    friend size_t qHash(const SharedText &t, size_t seed = 0) { return qHash(t.str(), seed); }

private:
    // ref -1: kept forever, never counted.
    struct Node {
        QAtomicInt ref;
        const QString text;
    };
    static const QString &empty()
    {
        static const QString none;
        return none;
    }
    void retain() const
    {
        if (_d && _d->ref.loadRelaxed() != -1)
            _d->ref.ref();
    }

    Node *_d = nullptr;
};

}  // namespace lumaret
