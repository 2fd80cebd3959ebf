#pragma once

#include "screens/report/report_data_model.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

// The batch capture's file formats and its search, as pure functions: requests read from the
// batch file, the message nearest to each, and the result file. Any thread.

namespace lumaret {

using BatchJson = nlohmann::ordered_json;

// A batch file or request that cannot be used; the batch stops there.
class BatchError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The requests of a batch file: UTF-8 JSON whose top level is a list of objects. Throws
// BatchError otherwise.
QList<BatchJson> batchRequests(const QByteArray &bytes);

// What one request asks for.
struct BatchQuery {
    QDateTime at;
    QString match;  // normalised; "" for no text condition
    QString cat;    // "sms" when absent
    QString out;
};
// Throws BatchError when "at" is absent or not an ISO 8601 date-time (without a zone: local).
BatchQuery batchQuery(const BatchJson &request);

// Lower-cased, typographic apostrophes and backquotes as "'", runs of white space as one blank,
// trimmed.
QString normaliseBatchText(const QString &text);

// The message found for a query.
struct BatchHit {
    QString convoKey;
    QString convoTitle;
    qint32 row = -1;
    qint64 distanceSeconds = 0;
};
// The dated message of convos (in their order, messages in theirs) nearest to query.at whose
// normalised text contains query.match; the first found wins a tie.
std::optional<BatchHit> findBatchMessage(const ReportIndex &index, const QList<Convo> &convos,
                                         const BatchQuery &query);

// The request followed by "trouve" and, when found, "fil", "date", "ecart_s" and "texte" (keys
// already there keep their place); the conversation's title and the text without bidirectional
// controls.
BatchJson batchResult(BatchJson request, const ReportIndex &index, const QString &cat,
                      const std::optional<BatchHit> &hit);

// The result file's bytes: the list indented by one blank per level, UTF-8.
QByteArray batchResultBytes(const QList<BatchJson> &results);

}  // namespace lumaret
