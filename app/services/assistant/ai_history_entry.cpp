/*
 * Turns history entries into JSON objects and back, and decides which of two entries is newer.
 * When reading, fromJson first settles the two members that can refuse an entry, its time and its
 * cited messages, and then fills the remaining texts with defaults where they are absent. When
 * writing, toJson builds the object member by member and dump turns it into UTF-8 bytes. A time
 * travels in two parts, a local QDateTime to the millisecond and the microseconds left over, so
 * parseAt and formatAt must keep splitting and joining it the same way.
 */
#include "ai_history_entry.h"

#include "services/assistant/ai_history_json.h"
#include "services/base/bounded_json.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <climits>
#include <memory>
#include <string>

namespace lumaret {

namespace {

using history_json::Json;

struct LocalMicroTime {
    QDateTime at;
    int micros = 0;
};

QString fromStd(const std::string &s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
std::string toStd(const QString &s) { return s.toStdString(); }

// An ISO 8601 date, optionally with a time (blank or "T"), a fraction of any length and a zone
// ("Z" or an offset). Without a zone the time is local; with one it is converted to local time.
std::optional<LocalMicroTime> parseAt(const QString &text)
{
    // Groups 1 to 3 are the date, 4 to 6 the time, 7 the fraction and 8 the zone. A group that
    // took no part captures empty text, which toInt turns into 0, so a date alone means midnight.
    static const QRegularExpression pattern(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})(?:[T ](\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,](\\d{1,9}))?)?)?"
        "(Z|[+-]\\d{2}(?::?\\d{2})?)?$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // Padded or cut to six digits so that the number is in microseconds: "5" gives 500000,
    // "1234567" gives 123456. The latter is then split into 123 ms for the QTime and 456 for the
    // remainder returned below.
    const int micros = m.captured(7).leftJustified(6, u'0').left(6).toInt();
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(),
                     micros / 1000);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    QDateTime at;
    const QString zone = m.captured(8);
    if (zone.isEmpty()) {
        at = QDateTime(date, time);
    } else {
        // Without the colon both spellings have the digits in the same places: "+05:30" becomes
        // "+0530", so 5 * 3600 + 30 * 60 = 19800 seconds. In "-08" the minutes are empty and count
        // as 0, giving -28800.
        const QString digits = QString(zone).remove(u':');
        const int offset = zone == u"Z" ? 0
                                        : (digits.mid(1, 2).toInt() * 3600 + digits.mid(3, 2).toInt() * 60) *
                                              (zone.startsWith(u'-') ? -1 : 1);
        at = QDateTime(date, time, QTimeZone(offset)).toLocalTime();
    }
    if (!at.isValid())
        return std::nullopt;
    return LocalMicroTime{at, micros % 1000};
}

// The text carries no zone, which parseAt takes as local time when it reads it back.
QString formatAt(const QDateTime &at, int micros)
{
    QString text = at.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // The padding keeps the digits in their decimal places: 7 is written "007" after the
    // milliseconds, while a bare "7" would be read back as 700.
    if (micros != 0)
        text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    return text;
}

// A JSON value as text: strings as they are, other scalars as JSON writes them.
QString textForm(const Json &value)
{
    // Strings are taken directly because dump would put them in quotes and escape them.
    if (value.is_string())
        return fromStd(value.get_ref<const std::string &>());
    return QString::fromUtf8(history_json::dump(value));
}

std::optional<QString> optionalText(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    return textForm(*it);
}

// Only an absent or null member gets the fallback; an empty string is kept as it is.
QString textOr(const Json &object, const char *key, const QString &fallback)
{
    return optionalText(object, key).value_or(fallback);
}

// A member name that is a decimal integer (optional sign, digits only, within int).
std::optional<int> decimalKey(const std::string &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?\\d+$"));
    const QString text = fromStd(name);
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    // The pattern is needed besides ok, since toLongLong also accepts blanks around the number.
    // The range check catches what fits a qlonglong but not an int, such as 3000000000.
    if (!pattern.match(text).hasMatch() || !ok || value < INT_MIN || value > INT_MAX)
        return std::nullopt;
    return int(value);
}

// An empty result means that nothing was cited; nullopt means that the member is malformed and
// makes fromJson refuse the whole entry.
std::optional<CitedMessages> citedFrom(const Json &object)
{
    CitedMessages cited;
    const auto it = object.find("cited");
    if (it == object.end() || it->is_null())
        return cited;
    if (!it->is_object())
        return std::nullopt;
    for (const auto &[name, value] : it->items()) {
        // The name is checked before the value, so "note": 5 is passed over while "7": 5 refuses
        // the entry.
        const std::optional<int> key = decimalKey(name);
        if (!key)
            continue;
        if (!value.is_object())
            return std::nullopt;
        cited.insert(*key, CitedMessage{optionalText(value, "datetime"), optionalText(value, "text"),
                                        optionalText(value, "direction")});
    }
    return cited;
}

// A missing text becomes null, which optionalText reads as missing again, so it stays distinct
// from an empty one.
Json optionalJson(const std::optional<QString> &text)
{
    return text ? Json(toStd(*text)) : Json(nullptr);
}

}  // namespace

namespace history_json {

namespace {

// Lets the library write straight into the byte array: a long text is never held twice.
class ByteArrayOutput final : public nlohmann::detail::output_adapter_protocol<char> {
public:
    // Keeps only a reference, so the array must outlive the adapter.
    explicit ByteArrayOutput(QByteArray &out) : _out(out) {}
    void write_character(char c) override { _out.append(c); }
    void write_characters(const char *s, std::size_t length) override
    {
        _out.append(s, qsizetype(length));
    }

private:
    QByteArray &_out;
};

}  // namespace

QByteArray dump(const Json &value)
{
    QByteArray out;
    // With the replace handler, invalid UTF-8 in a string does not make the writer throw.
    nlohmann::detail::serializer<Json> writer(std::make_shared<ByteArrayOutput>(out), ' ',
                                              nlohmann::detail::error_handler_t::replace);
    writer.dump(value, false, false, 0);
    return out;
}

namespace {

// Room for an object's members before they are added: the members' vector otherwise copies
// every text it holds (names are const) each time it grows.
void members(Json &object, std::size_t count)
{
    // get_ref throws unless the value already holds an object, hence the Json::object() before
    // each call.
    object.get_ref<Json::object_t &>().reserve(count);
}

}  // namespace

Json toJson(const AiHistoryEntry &entry)
{
    Json cited = Json::object();
    for (auto it = entry.cited.cbegin(); it != entry.cited.cend(); ++it) {
        Json message = Json::object();
        members(message, 3);
        message["datetime"] = optionalJson(it->datetime);
        message["text"] = optionalJson(it->text);
        message["direction"] = optionalJson(it->direction);
        cited[std::to_string(it.key())] = std::move(message);
    }
    Json object = Json::object();
    // Matches the nine members set below, whose order is also their order in the text, as
    // ordered_json keeps insertion order.
    members(object, 9);
    object["id"] = toStd(entry.id);
    object["at"] = toStd(formatAt(entry.at, entry.atMicros));
    object["cat"] = toStd(entry.cat);
    object["convoKey"] = toStd(entry.convoKey);
    object["convoTitle"] = toStd(entry.convoTitle);
    object["question"] = toStd(entry.question);
    object["answer"] = toStd(entry.answer);
    object["scope"] = toStd(entry.scope);
    object["cited"] = std::move(cited);
    return object;
}

std::optional<AiHistoryEntry> fromJson(const Json &object)
{
    if (!object.is_object())
        return std::nullopt;
    // An absent "at" becomes empty text, which parseAt refuses: it is the one member an entry
    // cannot do without.
    const std::optional<LocalMicroTime> at = parseAt(textOr(object, "at", QString()));
    std::optional<CitedMessages> cited = citedFrom(object);
    if (!at || !cited)
        return std::nullopt;
    AiHistoryEntry entry;
    entry.id = textOr(object, "id", QString());
    entry.at = at->at;
    entry.atMicros = at->micros;
    entry.cat = textOr(object, "cat", QStringLiteral("sms"));
    entry.convoKey = textOr(object, "convoKey", QString());
    entry.convoTitle = textOr(object, "convoTitle", QString());
    entry.question = textOr(object, "question", QString());
    entry.answer = textOr(object, "answer", QString());
    entry.scope = textOr(object, "scope", QString());
    entry.cited = std::move(*cited);
    return entry;
}

}  // namespace history_json

QByteArray AiHistoryEntry::toJson() const { return history_json::dump(history_json::toJson(*this)); }

std::optional<AiHistoryEntry> AiHistoryEntry::fromJson(QByteArrayView json)
{
    const Json value = parseBoundedJson(json);
    if (value.is_discarded())
        return std::nullopt;
    return history_json::fromJson(value);
}

// With equal milliseconds, 456 microseconds come before 123; equal instants give false both ways,
// as sorting requires. newestFirst in the history's reader compares by the same rule on its own
// keys, so a change here must be made there too.
bool newerThan(const AiHistoryEntry &a, const AiHistoryEntry &b)
{
    const qint64 aMs = a.at.toMSecsSinceEpoch();
    const qint64 bMs = b.at.toMSecsSinceEpoch();
    return aMs != bMs ? aMs > bMs : a.atMicros > b.atMicros;
}

}  // namespace lumaret
