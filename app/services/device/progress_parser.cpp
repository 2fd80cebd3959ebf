#include "progress_parser.h"

#include "services/base/text_utils.h"

#include <QRegularExpression>

#include <algorithm>

namespace lumaret {

std::optional<int> ProgressParser::percentIn(const QString &piece) const
{
    static const QRegularExpression re(QStringLiteral("\\]") + QLatin1String(kEcmaSpaceClass) +
                                       QStringLiteral("*(\\d{1,3})%"));
    const auto m = re.match(piece);
    if (!m.hasMatch())
        return std::nullopt;
    return std::clamp(m.captured(1).toInt(), 0, 100);
}

QList<int> ProgressParser::feed(const QByteArray &chunk)
{
    _pending += QString::fromLatin1(chunk);
    QList<int> reported;
    qsizetype start = 0;
    for (qsizetype i = 0; i < _pending.size(); ++i) {
        const QChar c = _pending.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        const auto percent = percentIn(_pending.sliced(start, i - start));
        if (percent && (!_last || *percent > *_last)) {
            _last = percent;
            reported << *percent;
        }
        start = i + 1;
    }
    _pending.remove(0, start);
    if (_pending.size() > kMaxPending)
        _pending = _pending.right(1024);
    return reported;
}

}  // namespace lumaret
