#include "local_stamp.h"

namespace lumaret {

LocalStamp LocalStamp::fromFields(qint64 year, int month, int day, int hour, int minute,
                                  int second)
{
    LocalStamp s;
    if (year < 0 || year > 9999999)
        return s;
    s._packed = ((((year * 100 + month) * 100 + day) * 100 + hour) * 100 + minute) * 100 + second;
    return s;
}

LocalStamp LocalStamp::fromText(QStringView text)
{
    // yyyy-MM-dd HH:mm:ss, the year possibly longer than four digits.
    if (text.size() < 19)
        return {};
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

QString LocalStamp::text() const
{
    if (_packed == 0)
        return {};
    char16_t buf[24];
    qint64 v = _packed;
    // Fill from the end: ss, mm, HH, dd, MM, then the year with at least four digits.
    int at = 23;
    auto two = [&](char16_t sep) {
        buf[at--] = char16_t(u'0' + v % 10);
        v /= 10;
        buf[at--] = char16_t(u'0' + v % 10);
        v /= 10;
        if (sep)
            buf[at--] = sep;
    };
    two(u':');
    two(u':');
    two(u' ');
    two(u'-');
    two(u'-');
    int digits = 0;
    while (v > 0 || digits < 4) {
        buf[at--] = char16_t(u'0' + v % 10);
        v /= 10;
        ++digits;
    }
    return QString(reinterpret_cast<const QChar *>(buf + at + 1), 23 - at);
}

}  // namespace lumaret
