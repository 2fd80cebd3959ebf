#include "assistant_exchange.h"

#include "services/base/bounded_json.h"
#include "services/base/utf8.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace lumaret {

namespace {

using Json = nlohmann::ordered_json;

// The values a reply's answer, items and error may hold in all: far beyond any real answer or
// list of flagged messages, and little enough to build at once.
constexpr std::size_t kMaxReplyValues = 500'000;

// A reply element of the wrong type: the exchange is unreadable.
class MalformedReply final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A text longer than kMaxAnswerLength in a success: the exchange is refused.
class TooLongReply final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

Json commonBody(Json body, bool whatsapp, const AiPayload &payload)
{
    body["kind"] = whatsapp ? "whatsapp" : "sms";
    body["stats"] = payload.stats().toStdString();
    body["truncated"] = qint64(payload.truncated());
    Json messages = Json::array();
    for (const AiRow &row : payload.messages()) {
        messages.push_back(Json::array(
            {row.id, row.day.toStdString(), row.author.toStdString(), row.text.toStdString()}));
    }
    body["messages"] = std::move(messages);
    return body;
}

QByteArray dump(const Json &body)
{
    return QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// A reply body read as a JSON object, or the error code that ends the exchange.
struct ReplyObject {
    Json object;
    std::optional<QString> error;
};

// "network" when the body is not strict UTF-8 or nests deeper than kMaxJsonDepth. A success
// whose body is not a JSON object (a sign-in page or a proxy's page that answered in the
// service's place, a number out of range), or whose answer, items and error hold more than
// kMaxReplyValues values, is "unreadable_reply": it is never an empty answer. Another status's
// body of that kind reads as an empty object.
ReplyObject replyObject(const ServiceReply &reply)
{
    if (!isWellFormedUtf8(reply.body))
        return {{}, aierror::network};
    // Only the members read below are built; the rest of a reply of any shape is only checked.
    static const JsonKeep keep{{"answer", "items", "error"}, kMaxReplyValues};
    JsonFault fault = JsonFault::None;
    Json parsed = parseBoundedJson(reply.body, &fault, kMaxJsonDepth, keep);
    if (fault == JsonFault::TooDeep)
        return {{}, aierror::network};
    if (parsed.is_discarded() || !parsed.is_object()) {
        if (reply.status == 200)
            return {{}, aierror::unreadable};
        return {Json::object(), std::nullopt};
    }
    return {std::move(parsed), std::nullopt};
}

// A JSON value as text: a string as it is, anything else as its JSON text (at most
// kMaxJsonDepth deep, as every parsed reply is); null as none.
std::optional<QString> textForm(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (it->is_string())
        return QString::fromStdString(it->get_ref<const std::string &>());
    return QString::fromStdString(it->dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The error code of a reply whose status is not 200.
QString statusError(int status, const Json &object)
{
    if (status == 413)
        return aierror::tooLong;
    if (status == 429 || status == 502 || status == 503)
        return aierror::unavailable;
    const std::optional<QString> own = textForm(object, "error");
    return own && !own->isEmpty() ? *own : aierror::unavailable;
}

int forceOf(const Json &element)
{
    const auto it = element.find("force");
    if (it == element.end() || it->is_null())
        return 3;
    if (!it->is_number())
        throw MalformedReply("force");
    const double value = std::trunc(it->get<double>());
    return int(std::clamp<double>(value, std::numeric_limits<int>::min(),
                                  std::numeric_limits<int>::max()));
}

// A text of the reply with the names put back, refused beyond kMaxAnswerLength.
QString shownText(const Json &object, const char *key, const AliasList &aliases)
{
    QString text = unmaskText(textForm(object, key).value_or(QString()), aliases);
    if (text.size() > kMaxAnswerLength)
        throw TooLongReply(key);
    return text;
}

EvidenceItem itemOf(const Json &element, const AliasList &aliases)
{
    if (!element.is_object())
        throw MalformedReply("item");
    const auto id = element.find("id");
    if (id == element.end() || !id->is_number_integer()
        || (id->is_number_unsigned()
            && id->get<quint64>() > quint64(std::numeric_limits<qint64>::max())))
        throw MalformedReply("id");
    EvidenceItem item;
    item.id = id->get<qint64>();
    item.theme = shownText(element, "theme", aliases);
    item.why = shownText(element, "why", aliases);
    item.force = forceOf(element);
    return item;
}

}  // namespace

QByteArray questionBody(const QString &question, const AiPayload &payload, bool whatsapp)
{
    Json body = Json::object();
    body["question"] = payload.mask(question).toStdString();
    return dump(commonBody(std::move(body), whatsapp, payload));
}

QByteArray evidenceBody(const QString &goal, const QStringList &themes, const AiPayload &payload,
                        bool whatsapp)
{
    Json body = Json::object();
    body["goal"] = payload.mask(goal).toStdString();
    Json labels = Json::array();
    for (const QString &theme : themes)
        labels.push_back(theme.toStdString());
    body["themes"] = std::move(labels);
    return dump(commonBody(std::move(body), whatsapp, payload));
}

AiAnswer readQuestionReply(const ServiceReply &reply, const AliasList &aliases)
{
    const ReplyObject read = replyObject(reply);
    if (read.error)
        return AiAnswer::failed(*read.error);
    if (reply.status != 200)
        return AiAnswer::failed(statusError(reply.status, read.object));
    try {
        return {shownText(read.object, "answer", aliases), std::nullopt};
    } catch (const TooLongReply &) {
        return AiAnswer::failed(aierror::answerTooLong);
    }
}

EvidenceAnswer readEvidenceReply(const ServiceReply &reply, const AliasList &aliases)
{
    const ReplyObject read = replyObject(reply);
    if (read.error)
        return {std::nullopt, AiAnswer::failed(*read.error)};
    if (reply.status != 200)
        return {std::nullopt, AiAnswer::failed(statusError(reply.status, read.object))};
    QList<EvidenceItem> items;
    const auto list = read.object.find("items");
    if (list == read.object.end() || list->is_null())
        return {items, {}};
    try {
        if (!list->is_array())
            throw MalformedReply("items");
        for (const Json &element : *list)
            items.append(itemOf(element, aliases));
    } catch (const MalformedReply &) {
        return {std::nullopt, AiAnswer::failed(aierror::network)};
    } catch (const TooLongReply &) {
        return {std::nullopt, AiAnswer::failed(aierror::answerTooLong)};
    }
    return {items, {}};
}

}  // namespace lumaret
