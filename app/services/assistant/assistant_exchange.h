#pragma once

#include "services/assistant/assistant_payload.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumaret {

// Error codes of the remote service's requests; the service may send codes of its own too.
namespace aierror {
inline const QString tooLong = QStringLiteral("too_long");
inline const QString unavailable = QStringLiteral("unavailable");
inline const QString network = QStringLiteral("network");
// A success whose body is not a JSON object: something other than the service answered.
inline const QString unreadable = QStringLiteral("unreadable_reply");
// A success whose answer (or a flagged message's theme or explanation) is longer than
// kMaxAnswerLength: it is neither shown nor kept.
inline const QString answerTooLong = QStringLiteral("answer_too_long");
// No service address is set up: nothing was sent.
inline const QString noService = QStringLiteral("no_service");
}  // namespace aierror

// The longest answer shown and kept, in UTF-16 units once the names are put back: a few times the
// longest real answer, and short enough for the answer card to lay out without holding the window
// (one paragraph thick with bold text and citations costs more than in proportion to its length:
// about 60 ms at this bound).
inline constexpr qsizetype kMaxAnswerLength = 10'000;

// The result of a question (and the error carrier of an evidence request): the answer with the
// participants' names put back, or an error code.
struct AiAnswer {
    std::optional<QString> text;
    std::optional<QString> error;

    static AiAnswer failed(const QString &code) { return {std::nullopt, code}; }
};

// One message the service flagged in an evidence request.
struct EvidenceItem {
    qint64 id = 0;      // payload id of the message
    QString theme;      // the theme label; the user may edit it
    QString why;        // the service's explanation
    int force = 3;      // strength; 3 marks the clearest matches
    bool keep = false;  // checked for the dossier

    friend bool operator==(const EvidenceItem &, const EvidenceItem &) = default;
};

// The result of an evidence request: the flagged messages in the service's order, or none with
// the error code in `info`.
struct EvidenceAnswer {
    std::optional<QList<EvidenceItem>> items;
    AiAnswer info;
};

// One finished HTTP exchange: the status and the whole reply body.
struct ServiceReply {
    int status = 0;
    QByteArray body;
};

// The UTF-8 JSON bodies of the two requests, keys in the order the service expects. The question
// and the goal are masked here with the payload's tables; theme labels are sent as shown.
QByteArray questionBody(const QString &question, const AiPayload &payload, bool whatsapp);
QByteArray evidenceBody(const QString &goal, const QStringList &themes, const AiPayload &payload,
                        bool whatsapp);

// What a finished exchange means. Never throw: a body that is not strict UTF-8, or an evidence
// reply whose items have the wrong types, gives "network"; a status 200 whose body is not a JSON
// object gives "unreadable_reply", one whose answer, or one of whose items' theme or explanation,
// is longer than kMaxAnswerLength gives "answer_too_long"; another status's body that is not an
// object reads as an empty object. Any thread: a reply of up to the size bound is read in time
// linear in its size.
AiAnswer readQuestionReply(const ServiceReply &reply, const AliasList &aliases);
EvidenceAnswer readEvidenceReply(const ServiceReply &reply, const AliasList &aliases);

}  // namespace lumaret
