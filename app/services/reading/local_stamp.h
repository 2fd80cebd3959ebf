#pragma once

#include <QString>

#include <compare>

namespace lumaret {

// A local date and time to the second, as records keep it: the digits of "yyyyMMddHHmmss" in one
// integer, 0 for "no date". It orders like the text it stands for and costs no allocation, which
// matters for hundreds of thousands of rows.
class LocalStamp final {
public:
    LocalStamp() = default;
    // From the record's text form "yyyy-MM-dd HH:mm:ss"; "" or anything else gives no date.
    static LocalStamp fromText(QStringView text);
    // Year 0 to 9999 999; fields are not range-checked beyond that.
    static LocalStamp fromFields(qint64 year, int month, int day, int hour, int minute, int second);
    // From packed(), as stored.
    static LocalStamp fromPacked(qint64 packed)
    {
        LocalStamp s;
        s._packed = packed;
        return s;
    }

    bool isEmpty() const { return _packed == 0; }
    qint64 packed() const { return _packed; }
    // yyyyMMdd as one number: a key for whole days.
    qint64 dayKey() const { return _packed / 1000000; }
    // "yyyy-MM-dd HH:mm:ss", or "" without a date.
    QString text() const;
    // text() in ASCII into out, which holds at least kTextCapacity bytes; returns its length.
    static constexpr int kTextCapacity = 24;
    int writeText(char *out) const;

    friend bool operator==(LocalStamp a, LocalStamp b) = default;
    friend auto operator<=>(LocalStamp a, LocalStamp b) = default;

private:
    qint64 _packed = 0;
};

}  // namespace lumaret
