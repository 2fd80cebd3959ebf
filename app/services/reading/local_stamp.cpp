/*
 * Packs a local date and time into one decimal integer, with two digits for each field below the
 * year, and turns it back into text. Parsing checks separators, digits and ranges before it hands
 * the fields to the packing step, which itself checks only the year. Writing splits the integer by
 * division, so both directions must keep the same field order and widths.
 */
#include "local_stamp.h"

namespace lumaret {

LocalStamp LocalStamp::fromFields(qint64 year, int month, int day, int hour, int minute,
                                  int second)
{
    LocalStamp s;
    // Seven year digits plus the fifteen characters after them make 22, which fits kTextCapacity.
    if (year < 0 || year > 9999999)
        return s;
    // 2024-03-05 14:07:09 becomes 20240305140709.
    s._packed = ((((year * 100 + month) * 100 + day) * 100 + hour) * 100 + minute) * 100 + second;
    return s;
}

LocalStamp LocalStamp::fromText(QStringView text)
{
    // yyyy-MM-dd HH:mm:ss, the year possibly longer than four digits.
    if (text.size() < 19)
        return {};
    // Everything after the year has a fixed length, so counting from the end finds the first dash:
    // index 4 in 19 characters, 5 in 20.
    const qsizetype y = text.size() - 15;
    auto number = [&text](qsizetype from, qsizetype count, bool *ok) {
        qint64 v = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            const QChar c = text[i];
            if (c < u'0' || c > u'9') {
                *ok = false;
                return qint64(0);
            }
            v = v * 10 + (c.unicode() - u'0');
        }
        return v;
    };
    bool ok = text[y] == u'-' && text[y + 3] == u'-' && text[y + 6] == u' ' &&
              text[y + 9] == u':' && text[y + 12] == u':';
    const qint64 year = number(0, y, &ok);
    const int month = int(number(y + 1, 2, &ok)), day = int(number(y + 4, 2, &ok));
    const int hour = int(number(y + 7, 2, &ok)), minute = int(number(y + 10, 2, &ok));
    const int second = int(number(y + 13, 2, &ok));
    if (!ok || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 60)
        return {};
    return fromFields(year, month, day, hour, minute, second);
}

int LocalStamp::writeText(char *out) const
{
    if (_packed <= 0)
        return 0;
    // Two digits of each field but the year, which has at least four; 32-bit parts keep it cheap
    // enough to write the texts of a million rows on every search keystroke.
    const qint64 date = _packed / 1000000;
    const auto time = quint32(_packed % 1000000);
    const auto monthDay = quint32(date % 10000);
    auto year = quint32(date / 10000);
    char digits[10];
    int n = 0;
    do {
        // Digits come out lowest first and are zero-padded to four: year 33 is stored as 3300,
        // then copied backwards as 0033.
        digits[n++] = char('0' + year % 10);
        year /= 10;
    } while (year > 0 || n < 4);
    int size = 0;
    while (n > 0)
        out[size++] = digits[--n];
    auto two = [&](char sep, quint32 v) {
        out[size++] = sep;
        out[size++] = char('0' + v / 10);
        out[size++] = char('0' + v % 10);
    };
    two('-', monthDay / 100);
    two('-', monthDay % 100);
    two(' ', time / 10000);
    two(':', time / 100 % 100);
    two(':', time % 100);
    return size;
}

QString LocalStamp::text() const
{
    if (_packed == 0)
        return {};
    char buf[kTextCapacity];
    return QString::fromLatin1(buf, writeText(buf));
}

}  // namespace lumaret
