/*
 * Answers a list of message lookups against a report. The JSON list is checked and split into
 * requests, each request becomes a query of time, category and text, and the matching message
 * nearest in time is written back into the request's own object. Malformed input throws
 * BatchError, whereas a search without a match is an ordinary result. Query and message texts go
 * through the same normalisation, on which the containment test depends.
 */
#include "screens/automation/batch_capture.h"

#include "services/base/bounded_json.h"
#include "services/base/text_utils.h"
#include "widgets/photo_library/photo_rules.h"

#include <QRegularExpression>

#include <cstdlib>

namespace lumaret {

namespace {

// A missing or null key gives "", a string its text, and any other value its JSON form, so the
// number 12 gives "12".
QString textOf(const BatchJson &request, const char *key)
{
    const auto found = request.find(key);
    if (found == request.end() || found->is_null())
        return {};
    if (found->is_string())
        return QString::fromStdString(found->get<std::string>());
    return QString::fromStdString(found->dump());
}

// ISO 8601 as the batch files write it: a date, or a date and a time joined by "T" or a blank,
// with optional fractions of a second and an optional "Z" or offset.
std::optional<QDateTime> parseIso(QString text)
{
    static const QRegularExpression shape(QStringLiteral(
        R"(^\d{4}-\d{2}-\d{2}([T ]\d{2}:\d{2}(:\d{2}(\.\d{1,9})?)?(Z|[+-]\d{2}(:?\d{2})?)?)?$)"));
    if (!shape.match(text).hasMatch())
        return std::nullopt;
    // Ten characters can only be a bare date, which stands for midnight. After this, index 10
    // always holds the separator, so a blank there can be overwritten with "T".
    if (text.size() == 10)
        text += QStringLiteral("T00:00:00");
    text[10] = u'T';
    // Qt reads at most milliseconds.
    static const QRegularExpression longFraction(QStringLiteral(R"((\.\d{3})\d+)"));
    // Extra digits are cut, not rounded: ".123987" becomes ".123".
    text.replace(longFraction, QStringLiteral("\\1"));
    // Without "Z" or an offset Qt reads local time. The pattern checks digits only, so a February
    // 30 is turned down here.
    const QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!at.isValid())
        return std::nullopt;
    return at;
}

}  // namespace

QList<BatchJson> batchRequests(const QByteArray &bytes)
{
    // Linear in any shape and bounded in depth, like every other JSON read from a file.
    const BatchJson top = parseBoundedJson(bytes);
    if (top.is_discarded())
        throw BatchError("the batch file is not JSON");
    if (!top.is_array())
        throw BatchError("the batch file is not a list");
    QList<BatchJson> out;
    for (const BatchJson &request : top) {
        if (!request.is_object())
            throw BatchError("a request is not an object");
        out.append(request);
    }
    return out;
}

BatchQuery batchQuery(const BatchJson &request)
{
    const auto at = request.find("at");
    if (at == request.end() || !at->is_string())
        throw BatchError("a request has no date-time");
    const std::optional<QDateTime> when = parseIso(QString::fromStdString(at->get<std::string>()));
    if (!when)
        throw BatchError("a request's date-time does not parse");
    // Only an absent "cat" falls back to "sms"; a null one counts as present and gives an empty
    // category.
    const QString cat = textOf(request, "cat");
    return {*when, normaliseBatchText(textOf(request, "match")),
            request.contains("cat") ? cat : QStringLiteral("sms"), textOf(request, "out")};
}

QString normaliseBatchText(const QString &text)
{
    static const QRegularExpression blanks(QStringLiteral(
        "[\\t\\n\\x{0B}\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}"
        "\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]+"));
    // Case, apostrophe style and runs of blanks stop mattering: "DON’T", a line break and "GO"
    // become "don't go".
    QString out = text.toLower();
    for (const QChar quote : {QChar(0x2019), QChar(0x2018), QChar(u'`')})
        out.replace(quote, u'\'');
    out.replace(blanks, QStringLiteral(" "));
    return out.trimmed();
}

std::optional<BatchHit> findBatchMessage(const ReportIndex &index, const QList<Convo> &convos,
                                         const BatchQuery &query)
{
    const QString cat = query.cat;
    const qint64 at = query.at.toMSecsSinceEpoch();
    std::optional<BatchHit> best;
    for (const Convo &convo : convos) {
        for (const qint32 row : convo.messages) {
            // Messages without a usable date cannot be ranked and are skipped.
            const std::optional<QDateTime> when = stampDate(index.messageStamp(cat, row));
            if (!when)
                continue;
            // An empty match accepts every dated message, leaving the choice to time alone.
            if (!query.match.isEmpty()
                && !normaliseBatchText(index.messageText(cat, row)).contains(query.match))
                continue;
            // Whole seconds, rounded down: 1,999 ms counts as 1. The strict comparison below keeps
            // the first message found when distances tie.
            const qint64 distance = std::abs((when->toMSecsSinceEpoch() - at) / 1000);
            if (!best || distance < best->distanceSeconds)
                best = BatchHit{convo.key, convo.title, row, distance};
        }
    }
    return best;
}

BatchJson batchResult(BatchJson request, const ReportIndex &index, const QString &cat,
                      const std::optional<BatchHit> &hit)
{
    // The request is a copy that carries its fields into the result; without a hit, "trouve" is
    // the only key set.
    request["trouve"] = hit.has_value();
    if (!hit)
        return request;
    // What the backup holds is written as the screen shows it.
    request["fil"] = withoutBidiControls(hit->convoTitle).toStdString();
    request["date"] = index.messageStamp(cat, hit->row).text().toStdString();
    request["ecart_s"] = hit->distanceSeconds;
    request["texte"] = withoutBidiControls(index.messageText(cat, hit->row)).toStdString();
    return request;
}

QByteArray batchResultBytes(const QList<BatchJson> &results)
{
    BatchJson list = BatchJson::array();
    for (const BatchJson &r : results)
        list.push_back(r);
    // Invalid UTF-8 is written as the replacement character instead of making dump() throw; other
    // non-ASCII text stays unescaped.
    const std::string text = list.dump(1, ' ', false, BatchJson::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

}  // namespace lumaret
