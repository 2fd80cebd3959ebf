/*
 * Builds the French statistics text from rows whose day stamps were formatted here as well. Each
 * row passes once through a tally, which strips the weekday from the stamp, parses it again and
 * updates counts and reply delays. The tally remembers the previous author and the last readable
 * time, so rows must arrive oldest first. Counts keep the order in which keys were first seen,
 * which makes the output the same for the same rows.
 */
#include "assistant_stats.h"

#include "services/base/text_utils.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <array>

namespace lumaret {

namespace {

// Values by key, keys in the order they were first seen.
template <typename Value>
class OrderedSlots final {
public:
    // Looks the key up and adds a slot when it is new. The reference may dangle once another key
    // is added, since the list can reallocate, so use it at once.
    Value &operator[](const QString &key)
    {
        const auto index = _index.constFind(key);
        if (index != _index.constEnd())
            return _slots[*index].second;
        // The size before the append is the new slot's position, so this must come first. Value()
        // starts an int at 0.
        _index.insert(key, _slots.size());
        _slots.append({key, Value()});
        return _slots.last().second;
    }
    bool isEmpty() const { return _slots.isEmpty(); }
    auto begin() const { return _slots.cbegin(); }
    auto end() const { return _slots.cend(); }

private:
    QList<std::pair<QString, Value>> _slots;
    // Key to position in _slots; positions stay right because slots are never removed or
    // reordered.
    QHash<QString, qsizetype> _index;
};

class OrderedCounts final {
public:
    void add(const QString &key) { ++_counts[key]; }
    bool isEmpty() const { return _counts.isEmpty(); }
    // "Moi 2, Personne A 1".
    QString joined() const
    {
        QStringList parts;
        for (const auto &[key, n] : _counts)
            parts.append(key + QLatin1Char(' ') + QString::number(n));
        return parts.join(QStringLiteral(", "));
    }

private:
    OrderedSlots<int> _counts;
};

QString frenchWeekday(int dayOfWeek)
{
    static const std::array<QString, 7> names = {QStringLiteral("lun."), QStringLiteral("mar."),
                                                 QStringLiteral("mer."), QStringLiteral("jeu."),
                                                 QStringLiteral("ven."), QStringLiteral("sam."),
                                                 QStringLiteral("dim.")};
    return names.at(std::clamp(dayOfWeek, 1, 7) - 1);
}

// 59 gives "59 min" and 125 gives "2 h 05", the minutes padded to two digits.
QString delayText(qint64 minutes)
{
    if (minutes < 60)
        return QString::number(minutes) + QStringLiteral(" min");
    return QStringLiteral("%1 h %2").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// Takes its own copy to sort. An even count gives the upper middle value: 2 and 10 yield 10. The
// list must not be empty, which holds for delays because a slot is created only to append to it.
qint64 median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

bool isPlaceholder(const QString &text)
{
    return text == u"Photo" || text == u"Message vocal" || text == u"Vidéo" || text == u"Fichier";
}

struct Tally {
    OrderedCounts perAuthor;
    OrderedSlots<OrderedCounts> perMonth;
    OrderedCounts night;
    OrderedCounts attachments;
    OrderedSlots<QList<qint64>> delays;
    // Read once per block: each local-time conversion through the C library looks the zone up
    // again, which made long conversations slow.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    std::optional<qint64> lastMinute;
    std::optional<QString> previousAuthor;

    // Real minutes since the epoch of a local clock reading.
    qint64 elapsedMinutes(const ServiceStamp &stamp) const
    {
        QDateTime local(stamp.date, stamp.time, zone);
        // A clock time skipped by a daylight-saving change still names a moment of the phone's
        // day; read it with the offset in force before the change.
        if (!local.isValid()) {
            // Reading the clock as UTC and subtracting the offset of a day earlier gives the
            // moment. In Paris, 02:30 on 2024-03-31 does not exist; with the earlier offset of +1
            // h it becomes 01:30 UTC.
            const QDateTime utc(stamp.date, stamp.time, Qt::UTC);
            local = utc.addSecs(-zone.offsetFromUtc(utc.addSecs(-86400)));
        }
        return local.toSecsSinceEpoch() / 60;
    }

    void add(const AiRow &row)
    {
        // "2024-03-04 lun. 09:00" becomes "2024-03-04 09:00", the form parseServiceStamp accepts;
        // with the weekday left in, it would match nothing.
        static const QRegularExpression weekday(QStringLiteral(" [a-z]{3}\\. "));
        const QString stamp = QString(row.day).replace(weekday, QStringLiteral(" "));
        perAuthor.add(row.author);
        // The first seven characters are the month, "2024-03"; a shorter stamp is counted under
        // "?".
        perMonth[stamp.size() >= 7 ? stamp.left(7) : QStringLiteral("?")].add(row.author);
        const std::optional<ServiceStamp> date = parseServiceStamp(stamp);
        // The night spans midnight, hence the "or": 22:00 and 05:59 count, 06:00 does not.
        if (date && (date->time.hour() >= 22 || date->time.hour() < 6))
            night.add(row.author);
        if (isPlaceholder(row.text))
            attachments.add(row.text);
        const std::optional<qint64> minute =
            date ? std::optional<qint64>(elapsedMinutes(*date)) : std::nullopt;
        // A reply is a change of author, timed from the last dated row. If A writes at 10:00 and
        // 10:05 and B at 10:20, B gets 15 minutes, not 20.
        if (minute && lastMinute && previousAuthor && *previousAuthor != row.author)
            delays[row.author].append(*minute - *lastMinute);
        // An undated row leaves the clock where it was but still becomes the previous author.
        if (minute)
            lastMinute = minute;
        previousAuthor = row.author;
    }
};

}  // namespace

std::optional<ServiceStamp> parseServiceStamp(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2})"
                       "(?::([0-9]{2})(?:\\.[0-9]{1,9})?)?$"));
    QString iso = text;
    // Only the first blank is turned into "T", so any further blank makes the pattern fail.
    const qsizetype blank = iso.indexOf(QLatin1Char(' '));
    if (blank >= 0)
        iso[blank] = QLatin1Char('T');
    const QRegularExpressionMatch m = pattern.match(iso);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.capturedView(1).toInt(), m.capturedView(2).toInt(),
                     m.capturedView(3).toInt());
    // Without seconds the sixth group is empty and toInt() gives 0; a fraction is matched but
    // dropped.
    const QTime time(m.capturedView(4).toInt(), m.capturedView(5).toInt(),
                     m.capturedView(6).toInt());
    // The pattern checks digits only; this turns away 2024-02-30 or 24:00.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return ServiceStamp{date, time};
}

QString frenchDayStamp(const QString &datetime)
{
    const QString cut = datetime.left(16);
    const std::optional<ServiceStamp> parsed = parseServiceStamp(datetime);
    if (!parsed || datetime.size() < 16)
        return cut;
    // Position 10 is the blank or "T", so the time starts at 11 and both input forms give the same
    // stamp.
    return cut.left(10) + QLatin1Char(' ') + frenchWeekday(parsed->date.dayOfWeek())
           + QLatin1Char(' ') + cut.mid(11);
}

QString statisticsBlock(const QList<AiRow> &rows)
{
    if (rows.isEmpty())
        return {};
    Tally tally;
    for (const AiRow &row : rows)
        tally.add(row);

    QString block;
    const auto line = [&block](const QString &text) { block += text + QLatin1Char('\n'); };
    line(QStringLiteral("- Période : du ") + rows.first().day + QStringLiteral(" au ")
         + rows.last().day);
    line(QStringLiteral("- Messages : ") + QString::number(rows.size()) + QStringLiteral(" (")
         + tally.perAuthor.joined() + QLatin1Char(')'));
    // Authors who never replied have no slot here, so they get no line.
    for (const auto &[author, delays] : tally.delays)
        line(QStringLiteral("- Délai médian de réponse de ") + author + QStringLiteral(" : ")
             + delayText(median(delays)));
    if (!tally.night.isEmpty())
        line(QStringLiteral("- Messages entre 22 h et 6 h : ") + tally.night.joined());
    if (!tally.attachments.isEmpty())
        line(QStringLiteral("- Pièces jointes : ") + tally.attachments.joined());
    line(QStringLiteral("- Messages par mois :"));
    for (const auto &[month, counts] : tally.perMonth)
        line(QStringLiteral("  ") + month + QStringLiteral(" : ") + counts.joined());
    return trimText(block);
}

}  // namespace lumaret
