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
// A reply came but cannot be read: a success whose body is not one JSON object of the expected
// shape (cut short, nested too deep, a number out of range or too long, not strict UTF-8, beyond
// the size bound, no list of items, items of the wrong types or without their theme or
// explanation).
inline const QString unreadable = QStringLiteral("unreadable_reply");
// A success whose body is not JSON at all but a page of some other server (a network's sign-in
// page, a proxy's page) that answered in the service's place.
inline const QString foreignReply = QStringLiteral("foreign_reply");
// A success whose answer shows nothing: absent, null, empty, or only white space and invisible
// characters. It is neither shown nor kept.
inline const QString blankAnswer = QStringLiteral("blank_answer");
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

// One finished HTTP exchange: the status and the whole reply body, or, when the body went
// beyond the size bound, the status alone.
struct ServiceReply {
    int status = 0;
    QByteArray body;
    bool oversized = false;
};

// The UTF-8 JSON bodies of the two requests, keys in the order the service expects. The question
// and the goal are masked here with the payload's tables; theme labels are sent as shown.
QByteArray questionBody(const QString &question, const AiPayload &payload, bool whatsapp);
QByteArray evidenceBody(const QString &goal, const QStringList &themes, const AiPayload &payload,
                        bool whatsapp);

// What a finished exchange means; a reply that came is never "network". Never throw. A status
// 200 whose body is a page of another server gives "foreign_reply"; one whose body cannot be read
// as a JSON object (not strict UTF-8, cut short, nested too deep, too many values, a number too
// long, beyond the size bound), or an evidence reply without a list of items (absent, null or
// another value) or with an item of the wrong types or without a visible theme or explanation,
// gives "unreadable_reply"; an answer without visible text gives "blank_answer"; an
// answer, or an item's theme or explanation, longer than kMaxAnswerLength gives
// "answer_too_long". Another status's body that cannot be read as an object reads as an empty
// one. Any thread: a reply of up to the size bound is read in time linear in its size.
AiAnswer readQuestionReply(const ServiceReply &reply, const AliasList &aliases);
EvidenceAnswer readEvidenceReply(const ServiceReply &reply, const AliasList &aliases);

}  // namespace lumaret
