#include "assistant_exchange.h"

#include "services/assistant/visible_text.h"
#include "services/base/bounded_json.h"
#include "services/base/utf8.h"

#include <cctype>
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

// Whether a body that gave no JSON object still begins as JSON does (the service's reply cut
// short, nested too deep, with a number out of range...) rather than as another server's page.
// An empty body is no one's page.
bool beginsAsJson(QByteArrayView body)
{
    qsizetype at = 0;
    while (at < body.size() && (body[at] == ' ' || body[at] == '\t' || body[at] == '\n' || body[at] == '\r'))
        ++at;
    if (at == body.size())
        return true;
    const char c = body[at];
    if (c == '{' || c == '[' || c == '"' || c == '-' || (c >= '0' && c <= '9'))
        return true;
    // The bare literals, whole: "not found" is a page, "null" is JSON.
    const QByteArrayView rest = body.sliced(at);
    for (const char *word : {"true", "false", "null"}) {
        const QByteArrayView w(word);
        if (rest.startsWith(w) && (rest.size() == w.size() || !std::isalnum(uchar(rest[w.size()]))))
            return true;
    }
    return false;
}

// A success whose body cannot be read is an error that says so, never an empty answer nor a
// failed connection; another status's body of that kind reads as an empty object, and the status
// table gives the code.
ReplyObject unreadableReply(const ServiceReply &reply)
{
    if (reply.status != 200)
        return {Json::object(), std::nullopt};
    if (reply.oversized || beginsAsJson(reply.body))
        return {{}, aierror::unreadable};
    return {{}, aierror::foreignReply};
}

ReplyObject replyObject(const ServiceReply &reply)
{
    if (reply.oversized || !isWellFormedUtf8(reply.body))
        return unreadableReply(reply);
    // Only the members read below are built; the rest of a reply of any shape is only checked.
    static const JsonKeep keep{{"answer", "items", "error"}, kMaxReplyValues};
    Json parsed = parseBoundedJson(reply.body, nullptr, kMaxJsonDepth, keep);
    if (parsed.is_discarded() || !parsed.is_object())
        return unreadableReply(reply);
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

// A text of the reply with the names put back, refused beyond kMaxAnswerLength; none when it
// shows nothing.
std::optional<QString> shownText(const Json &object, const char *key, const AliasList &aliases)
{
    const std::optional<QString> raw = textForm(object, key);
    if (!raw || !hasVisibleText(*raw))
        return std::nullopt;
    QString text = unmaskText(*raw, aliases);
    if (text.size() > kMaxAnswerLength)
        throw TooLongReply(key);
    return text;
}

// A flagged message without a theme or an explanation cannot be reviewed nor explained in the
// dossier: the reply is unreadable, as one of the wrong types is.
QString itemText(const Json &element, const char *key, const AliasList &aliases)
{
    std::optional<QString> text = shownText(element, key, aliases);
    if (!text)
        throw MalformedReply(key);
    return std::move(*text);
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
    item.theme = itemText(element, "theme", aliases);
    item.why = itemText(element, "why", aliases);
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
        std::optional<QString> answer = shownText(read.object, "answer", aliases);
        if (!answer)
            return AiAnswer::failed(aierror::blankAnswer);
        return {std::move(answer), std::nullopt};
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
    // Only a list says what the analysis found, an empty one included: a reply without one (an
    // error of the service's own sent as a success) found nothing.
    const auto list = read.object.find("items");
    try {
        if (list == read.object.end() || !list->is_array())
            throw MalformedReply("items");
        for (const Json &element : *list)
            items.append(itemOf(element, aliases));
    } catch (const MalformedReply &) {
        return {std::nullopt, AiAnswer::failed(aierror::unreadable)};
    } catch (const TooLongReply &) {
        return {std::nullopt, AiAnswer::failed(aierror::answerTooLong)};
    }
    return {items, {}};
}

}  // namespace lumaret
