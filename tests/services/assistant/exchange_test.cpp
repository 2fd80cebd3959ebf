/*
 * Checks, without any network, how request bodies are built and how a status and body are read
 * back into a result or an error code. Names are masked on the way out by the payload and restored
 * on the way in by an alias list. Most reply tests are tables: a case gives the input and the
 * expected text, items or code, and a loop runs the reader on it. The status outranks the body,
 * except that some error statuses let the service's own code through.
 */
#include "services/assistant/assistant_exchange.h"
#include "support/json_numbers.h"

#include <gtest/gtest.h>

namespace lumaret {
namespace {

// One received and one sent message, 12 minutes apart. The quotes in the first text exercise JSON
// escaping, and the second, with neither number nor name, must come out as Moi.
AiPayload smallPayload()
{
    const QList<AiMessage> messages = {
        {"2024-03-04 09:00:00", "reçu", "+33612345678", "Jean Dupont", "Salut \"toi\""},
        {"2024-03-04 09:12:00", "envoyé", {}, {}, "Photo"},
    };
    return AiPayload::prepare(messages, "+33612345678", "Jean Dupont");
}

TEST(RequestBody, QuestionKeysInOrderWithTheQuestionMasked)
{
    const QByteArray body = questionBody(QStringLiteral("Que pense Jean ?"), smallPayload(), false);
    // The bytes are compared whole, so key order and spacing count too. The figures follow from
    // the payload: 09:00 to 09:12 gives the 12 min reply delay, and one message per side gives 2
    // in total. Photo is counted as an attachment and still sent as a text. Messages are numbered
    // from 1, the ids an evidence reply refers to.
    EXPECT_EQ(body.toStdString(),
              "{\"question\":\"Que pense Personne A ?\",\"kind\":\"sms\","
              "\"stats\":\"- Période : du 2024-03-04 lun. 09:00 au 2024-03-04 lun. 09:12\\n"
              "- Messages : 2 (Personne A 1, Moi 1)\\n"
              "- Délai médian de réponse de Moi : 12 min\\n"
              "- Pièces jointes : Photo 1\\n"
              "- Messages par mois :\\n"
              "  2024-03 : Personne A 1, Moi 1\",\"truncated\":0,"
              "\"messages\":[[1,\"2024-03-04 lun. 09:00\",\"Personne A\",\"Salut \\\"toi\\\"\"],"
              "[2,\"2024-03-04 lun. 09:12\",\"Moi\",\"Photo\"]]}");
}

TEST(RequestBody, EvidenceMasksTheGoalButNotTheThemes)
{
    // Jean is put in both places on purpose: the goal must come out masked, while the theme goes
    // out as given. The last argument, true here, turns the kind from sms to whatsapp.
    const QByteArray body =
        evidenceBody(QStringLiteral("Menaces de Jean"),
                     {QStringLiteral("Menaces"), QStringLiteral("Jean")}, smallPayload(), true);
    EXPECT_TRUE(
        body.startsWith("{\"goal\":\"Menaces de Personne A\",\"themes\":[\"Menaces\","
                        "\"Jean\"],\"kind\":\"whatsapp\",\"stats\":\"- P"))
        << body.toStdString();
    EXPECT_TRUE(body.contains("\"truncated\":0,\"messages\":[[1,"));
}

// Read from mask to name: a reply's Personne A becomes Jean Dupont.
const AliasList kAliases = {{QStringLiteral("Personne A"), QStringLiteral("Jean Dupont")}};

// A case expects either text or error; the other one is nullopt and is compared as well, so a
// reader that filled both would fail.
struct QuestionCase {
    const char *name;
    int status;
    QByteArray body;
    std::optional<QString> text;
    std::optional<QString> error;
};

// A reply whose answer is `length` letters x followed by `tail`.
QByteArray answerOf(qsizetype length, const QByteArray &tail = {})
{
    // For example, a length of 3 with the tail Personne A gives {"answer":"xxxPersonne A"}; the
    // tail goes in unescaped, so it must be valid inside a JSON string.
    return R"({"answer":")" + QByteArray(length, 'x') + tail + R"("})";
}

// A well-formed value nested `depth` arrays deep.
QByteArray nested(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

TEST(QuestionReply, StatusAndBodyGiveTheAnswerOrTheError)
{
    // With status 200, a body that does not start as a JSON value is foreign_reply, while broken,
    // too deep or non-object JSON is unreadable_reply. Personne A has 10 characters and Jean
    // Dupont 11, so kMaxAnswerLength - 10 letters plus the mask just fit as received but exceed
    // the limit by one once the name is back: the restored text is what counts. Statuses other
    // than 200 give no text, even 201 with a good answer. 413 and 503 override a code in the body;
    // 400 lets it through.
    const QList<QuestionCase> cases = {
        {"answer with names put back", 200, R"({"answer":"Personne A dit oui"})",
         QStringLiteral("Jean Dupont dit oui"), std::nullopt},
        {"another value as its text", 200, R"({"answer":42})", QStringLiteral("42"), std::nullopt},
        {"not JSON", 200, "Personne A", std::nullopt, QStringLiteral("foreign_reply")},
        {"not an object", 200, "[1,2]", std::nullopt, QStringLiteral("unreadable_reply")},
        {"a bare literal", 200, " null\n", std::nullopt, QStringLiteral("unreadable_reply")},
        {"a page whose first word starts like a literal", 200, "nothing here", std::nullopt,
         QStringLiteral("foreign_reply")},
        {"a sign-in page in the service's place", 200,
         "<!DOCTYPE html><html><body><form action=\"/login\">Wi-Fi</form></body></html>",
         std::nullopt, QStringLiteral("foreign_reply")},
        {"a proxy's error page", 200, "<html><h1>502 Bad Gateway</h1></html>\r\n", std::nullopt,
         QStringLiteral("foreign_reply")},
        {"a sign-in page in Latin-1", 200, "\r\n<html><body>Acc\xe8s Wi-Fi</body></html>",
         std::nullopt, QStringLiteral("foreign_reply")},
        {"a number out of range", 200, R"({"answer": "Personne A dit oui", "n": 1e999999})",
         std::nullopt, QStringLiteral("unreadable_reply")},
        {"cut short", 200, R"({"answer": "Personne A)", std::nullopt,
         QStringLiteral("unreadable_reply")},
        {"empty", 200, "", std::nullopt, QStringLiteral("unreadable_reply")},
        {"other members of any shape", 200,
         R"({"n":[1,{"answer":2,"x":[[{}]]}],"answer":"Personne A","m":{"error":"x"},"o":"s"})",
         QStringLiteral("Jean Dupont"), std::nullopt},
        {"other members not JSON", 200, R"({"answer":"Personne A","n":[1,}])", std::nullopt,
         QStringLiteral("unreadable_reply")},
        {"an answer of too many values", 200,
         "{\"answer\":[" + QByteArray("0,").repeated(600000) + "0]}", std::nullopt,
         QStringLiteral("unreadable_reply")},
        {"an answer of the longest length shown", 200, answerOf(kMaxAnswerLength),
         QString(kMaxAnswerLength, u'x'), std::nullopt},
        {"an answer one unit longer", 200, answerOf(kMaxAnswerLength + 1), std::nullopt,
         QStringLiteral("answer_too_long")},
        {"an answer made too long by the names put back", 200,
         answerOf(kMaxAnswerLength - 10, "Personne A"), std::nullopt,
         QStringLiteral("answer_too_long")},
        {"the service's own code", 400, R"({"error":"bad_request"})", std::nullopt,
         QStringLiteral("bad_request")},
        {"an HTML page", 404, "<html>Not found</html>", std::nullopt,
         QStringLiteral("unavailable")},
        {"too long", 413, R"({"error":"payload"})", std::nullopt, QStringLiteral("too_long")},
        {"busy", 429, "{}", std::nullopt, QStringLiteral("unavailable")},
        {"bad gateway", 502, "", std::nullopt, QStringLiteral("unavailable")},
        {"down even with a code", 503, R"({"error":"maintenance"})", std::nullopt,
         QStringLiteral("unavailable")},
        {"empty code", 500, R"({"error":""})", std::nullopt, QStringLiteral("unavailable")},
        {"redirect", 302, "{}", std::nullopt, QStringLiteral("unavailable")},
        {"other success status", 201, R"({"answer":"x"})", std::nullopt,
         QStringLiteral("unavailable")},
        {"malformed UTF-8", 200, "{\"answer\":\"\xff\"}", std::nullopt,
         QStringLiteral("unreadable_reply")},
        {"malformed UTF-8 in an error", 500, "\xc3(", std::nullopt, QStringLiteral("unavailable")},
        {"nested 200,000 levels deep", 200, nested(200'000), std::nullopt,
         QStringLiteral("unreadable_reply")},
        {"an answer nested too deep", 200, R"({"answer":)" + nested(65) + "}", std::nullopt,
         QStringLiteral("unreadable_reply")},
        {"an error nested 200,000 levels deep", 500, nested(200'000), std::nullopt,
         QStringLiteral("unavailable")},
        {"a number of 16 MiB as the answer", 200,
         R"({"answer":)" + QByteArray(16 * 1024 * 1024 - 12, '7') + "}", std::nullopt,
         QStringLiteral("unreadable_reply")},
    };
    for (const QuestionCase &c : cases) {
        const AiAnswer answer = readQuestionReply({c.status, c.body}, kAliases);
        EXPECT_EQ(answer.text, c.text) << c.name;
        EXPECT_EQ(answer.error, c.error) << c.name;
    }
}

// An answer that shows nothing is never shown nor kept: absent, null, empty, white space of any
// script, and characters that draw nothing.
TEST(QuestionReply, AnAnswerWithoutVisibleTextIsAnError)
{
    const QList<std::pair<const char *, QByteArray>> blanks = {
        {"absent", "{}"},
        {"null", R"({"answer":null})"},
        {"empty", R"({"answer":""})"},
        {"blanks and line breaks", R"({"answer":"  \n\t\r\n "})"},
        {"Unicode spaces", R"({"answer":"\u00a0\u2003\u3000\u202f\u2028\u0085"})"},
        {"zero-width and format characters",
         R"({"answer":"\u200b\u200c\u200d\u2060\ufeff\u00ad\u200e\u202e"})"},
        {"tags and variation selectors", R"({"answer":" \udb40\udc41\ufe0f\u034f"})"},
        {"fillers drawn blank", R"({"answer":"\u3164\u2800\u115f\uffa0"})"},
        {"escaped controls", R"({"answer":"\u0000\u0007\u001b"})"},
    };
    for (const auto &[name, body] : blanks) {
        const AiAnswer answer = readQuestionReply({200, body}, kAliases);
        EXPECT_FALSE(answer.text.has_value()) << name;
        EXPECT_EQ(answer.error, QStringLiteral("blank_answer")) << name;
    }
    const QList<std::pair<const char *, QByteArray>> shown = {
        {"one letter among blanks", R"({"answer":"\u200b x \u3000"})"},
        {"a mark", R"({"answer":"."})"},
        {"an emoji with its selector", R"({"answer":"\u2764\ufe0f"})"},
        {"a letter outside the basic plane", R"({"answer":"\ud835\udc9c"})"},
        {"zero as a number", R"({"answer":0})"},
    };
    for (const auto &[name, body] : shown) {
        const AiAnswer answer = readQuestionReply({200, body}, kAliases);
        EXPECT_TRUE(answer.text.has_value()) << name;
        EXPECT_FALSE(answer.error.has_value()) << name;
    }
}

// A reply that came, whatever it holds, is never said to be a failed connection: a body beyond
// the size bound keeps its status.
TEST(QuestionReply, ABodyBeyondTheBoundKeepsItsStatus)
{
    // The third field of the reply, true here, marks a body that went over the bound; the body
    // itself is empty. An empty body with status 200 gives the same code, so the other statuses
    // show that the mark does not replace the status.
    const QList<std::pair<int, QString>> cases = {
        {200, QStringLiteral("unreadable_reply")},
        {413, QStringLiteral("too_long")},
        {503, QStringLiteral("unavailable")},
        {500, QStringLiteral("unavailable")},
    };
    for (const auto &[status, code] : cases) {
        EXPECT_EQ(readQuestionReply({status, {}, true}, kAliases).error, code) << status;
        EXPECT_EQ(readEvidenceReply({status, {}, true}, kAliases).info.error, code) << status;
    }
}

TEST(EvidenceReply, ItemsInTheServiceOrder)
{
    // The ids 7, 3, 4 must come back in that order, unsorted. A force loses its fraction towards
    // zero, so 2.9 becomes 2 and -1.5 becomes -1, where rounding down would give -2; a missing one
    // becomes 3. An explanation given as the number 5 is taken as its text.
    const EvidenceAnswer answer = readEvidenceReply(
        {200, R"({"items":[{"id":7,"theme":"Menaces","why":"Personne A menace","force":2.9},)"
              R"({"id":3,"theme":"T","why":"W"},{"id":4,"force":-1.5,"theme":"T","why":5}]})"},
        kAliases);
    ASSERT_TRUE(answer.items.has_value());
    EXPECT_FALSE(answer.info.error.has_value());
    const QList<EvidenceItem> expected = {
        {7, QStringLiteral("Menaces"), QStringLiteral("Jean Dupont menace"), 2, false},
        {3, QStringLiteral("T"), QStringLiteral("W"), 3, false},
        {4, QStringLiteral("T"), QStringLiteral("5"), -1, false},
    };
    EXPECT_EQ(*answer.items, expected);
}

struct EvidenceCase {
    const char *name;
    int status;
    QByteArray body;
    std::optional<qsizetype> items;  // nullopt: failed with `error`
    QString error;
};

TEST(EvidenceReply, EmptyListsAndFailures)
{
    // A complete item without a force, placed beside faulty ones to show what happens to the good
    // part of a list.
    const QByteArray kItem = R"({"id":1,"theme":"T","why":"W"})";
    // One bad element fails the entire list: where kItem stands beside a faulty item, no items are
    // expected, not one. An id must be written as an integer, so 1.0 is refused although its value
    // is whole. Theme and explanation are both required, must show something and obey the same
    // length limit as an answer. The bytes ed a0 80 would encode a surrogate, which UTF-8 forbids,
    // and they spoil the reply even inside a member that is not read.
    const QList<EvidenceCase> cases = {
        // Only a list says what the analysis found; anything else is no result.
        {"an empty list", 200, R"({"items":[]})", 0, {}},
        {"no items", 200, "{}", std::nullopt, "unreadable_reply"},
        {"an error of the service's own sent as a success", 200, R"({"error":"quota_exceeded"})",
         std::nullopt, "unreadable_reply"},
        {"null items", 200, R"({"items":null})", std::nullopt, "unreadable_reply"},
        {"items as text", 200, R"({"items":"none"})", std::nullopt, "unreadable_reply"},
        {"not an object", 200, "[]", std::nullopt, "unreadable_reply"},
        {"a sign-in page in the service's place", 200, "<html>Sign in</html>", std::nullopt,
         "foreign_reply"},
        {"a number out of range", 200, R"({"items":[{"id":1,"force":1e999999}]})", std::nullopt,
         "unreadable_reply"},
        {"nested 200,000 levels deep", 200, nested(200'000), std::nullopt, "unreadable_reply"},
        {"items not a list", 200, R"({"items":{"id":1}})", std::nullopt, "unreadable_reply"},
        {"an element not an object", 200, R"({"items":[)" + kItem + R"(,2]})", std::nullopt,
         "unreadable_reply"},
        {"an id as text", 200, R"({"items":[{"id":"1","theme":"T","why":"W"}]})", std::nullopt,
         "unreadable_reply"},
        {"a fractional id", 200, R"({"items":[{"id":1.0,"theme":"T","why":"W"}]})", std::nullopt,
         "unreadable_reply"},
        {"no id", 200, R"({"items":[{"theme":"x","why":"W"}]})", std::nullopt, "unreadable_reply"},
        {"a force as text", 200, R"({"items":[{"id":1,"force":"3","theme":"T","why":"W"}]})",
         std::nullopt, "unreadable_reply"},
        {"no theme", 200, R"({"items":[)" + kItem + R"(,{"id":2,"why":"W"}]})", std::nullopt,
         "unreadable_reply"},
        {"a null explanation", 200, R"({"items":[{"id":2,"theme":"T","why":null}]})", std::nullopt,
         "unreadable_reply"},
        {"an empty theme", 200, R"({"items":[{"id":2,"theme":"","why":"W"}]})", std::nullopt,
         "unreadable_reply"},
        {"an explanation of blanks", 200,
         R"({"items":[{"id":2,"theme":"T","why":" \u200b\u00a0\n"}]})",
         std::nullopt, "unreadable_reply"},
        {"too long", 413, "{}", std::nullopt, "too_long"},
        {"an explanation of the longest length shown", 200,
         R"({"items":[{"id":1,"theme":"T","why":")" + QByteArray(kMaxAnswerLength, 'x') + R"("}]})",
         1, {}},
        {"an explanation one unit longer", 200,
         R"({"items":[)" + kItem + R"(,{"id":2,"theme":"T","why":")"
             + QByteArray(kMaxAnswerLength + 1, 'x') + R"("}]})",
         std::nullopt, "answer_too_long"},
        {"a theme one unit longer", 200,
         R"({"items":[{"id":1,"why":"W","theme":")" + QByteArray(kMaxAnswerLength + 1, 'x')
             + R"("}]})",
         std::nullopt, "answer_too_long"},
        {"the service's own code", 422, R"({"error":"no_messages"})", std::nullopt, "no_messages"},
        {"malformed UTF-8", 200, "{\"items\":[],\"x\":\"\xed\xa0\x80\"}", std::nullopt,
         "unreadable_reply"},
    };
    for (const EvidenceCase &c : cases) {
        const EvidenceAnswer answer = readEvidenceReply({c.status, c.body}, kAliases);
        // This must be an ASSERT: the lines below dereference items, which would be undefined if
        // it were empty. It ends the test at the first such mismatch, so later cases do not run.
        ASSERT_EQ(answer.items.has_value(), c.items.has_value()) << c.name;
        if (c.items) {
            EXPECT_EQ(answer.items->size(), *c.items) << c.name;
            EXPECT_FALSE(answer.info.error.has_value()) << c.name;
        } else {
            EXPECT_EQ(answer.info.error, c.error) << c.name;
        }
        // An evidence answer shares the answer type for its info but leaves the text unset, on
        // success as on failure.
        EXPECT_FALSE(answer.info.text.has_value()) << c.name;
    }
}

// A number longer than any real value makes a success unreadable wherever it stands, in a member
// that is read or one that is not; the longest real numbers read as before.
TEST(ServiceReply, ANumberLongerThanAnyRealValueMakesTheReplyUnreadable)
{
    // The % marks where a number is inserted. The places are an id, a force and a member the
    // reader does not use, so the length check has to cover the whole body and not just the values
    // it picks out.
    const QList<QByteArray> evidence = {
        R"({"items":[{"id":%,"theme":"T","why":"W"}]})",
        R"({"items":[{"id":1,"theme":"T","why":"W","force":%}]})",
        R"({"items":[{"id":1,"theme":"T","why":"W"}],"usage":{"tokens":[%]}})",
    };
    const QByteArray question = R"({"answer":"Personne A dit oui","usage":{"tokens":%}})";
    for (const test::JsonNumber &number : test::overlongJsonNumbers()) {
        SCOPED_TRACE(number.name);
        for (const QByteArray &place : evidence) {
            // replace() edits in place, so it works on a temporary copy and the pattern keeps its
            // % for the next number.
            const EvidenceAnswer answer =
                readEvidenceReply({200, QByteArray(place).replace('%', number.text)}, kAliases);
            EXPECT_FALSE(answer.items.has_value()) << place.toStdString();
            EXPECT_EQ(answer.info.error, "unreadable_reply") << place.toStdString();
        }
        const AiAnswer answer =
            readQuestionReply({200, QByteArray(question).replace('%', number.text)}, kAliases);
        EXPECT_EQ(answer.error, "unreadable_reply");
    }
    for (const test::JsonNumber &number : test::longRealJsonNumbers()) {
        SCOPED_TRACE(number.name);
        // The first place, the id, is left out: ids must be integers, so a long real number there
        // would be refused for its form and say nothing about its length.
        for (const QByteArray &place : evidence.sliced(1)) {
            const EvidenceAnswer answer =
                readEvidenceReply({200, QByteArray(place).replace('%', number.text)}, kAliases);
            ASSERT_TRUE(answer.items.has_value()) << place.toStdString();
            EXPECT_EQ(answer.items->size(), 1);
        }
        const AiAnswer answer =
            readQuestionReply({200, QByteArray(question).replace('%', number.text)}, kAliases);
        EXPECT_EQ(answer.text, QStringLiteral("Jean Dupont dit oui"));
    }
    // The id is 2^63 - 1, the largest qint64. A double holds 53 significant bits and would round
    // it to 2^63, out of range, so this passes only if ids are read as integers and not through
    // floating point.
    const EvidenceAnswer largest =
        readEvidenceReply({200, R"({"items":[{"id":9223372036854775807,"theme":"T","why":"W"}]})"},
                          kAliases);
    ASSERT_TRUE(largest.items.has_value());
    EXPECT_EQ(largest.items->first().id, std::numeric_limits<qint64>::max());
}

}  // namespace
}  // namespace lumaret
