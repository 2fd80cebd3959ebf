/*
 * Runs the assistant client against a local HTTP server and checks what it sends and how replies
 * and failures come back. A test gives the server a script, builds a service whose address points
 * at it, starts a question or an evidence request and waits for the future through await(). Names
 * leave as masks and return as names, while a failure arrives as an error code in the result,
 * without text or items. Most tests use shortened limits so that timeouts are quick.
 */
#include "services/assistant/assistant.h"
#include "services/base/preferences.h"
#include "l10n/app_localizations.h"
#include "support/local_http_server.h"
#include "support/scoped_env.h"

#include <QTest>

#include <gtest/gtest.h>

namespace lumaret {
namespace {

using test::LocalHttpServer;

// Waits by running the event loop, which the network code needs to make progress; blocking on
// result() in this thread would hold it up. After a timeout the expectation fails and a
// default-built T is returned, so the test goes on to its own checks instead of hanging.
template <typename T>
T await(QFuture<T> future, int timeoutMs = 5000)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, timeoutMs));
    return future.isFinished() ? future.result() : T();
}

class AssistantClientTest : public ::testing::Test {
protected:
    // The service gets an environment holding the address alone and preferences kept in memory, so
    // settings of the machine cannot leak in. The 400 ms limits make a stalled server fail fast,
    // and the 1024-byte bound lets a 2000-byte body count as too large.
    std::unique_ptr<AssistantService> make(const QString &serviceUrl)
    {
        AssistantService::Setup setup;
        setup.preferences = std::make_unique<MemoryPreferences>();
        setup.environment = QProcessEnvironment();
        setup.environment.insert(QStringLiteral("LUMARET_SERVICE_URL"), serviceUrl);
        setup.connectTimeoutMs = 2000;
        setup.questionTimeoutMs = 400;
        setup.evidenceTimeoutMs = 400;
        setup.bodyTimeoutMs = 400;
        setup.maxReplyBytes = 1024;
        return std::make_unique<AssistantService>(std::move(setup));
    }

    // A single received message from one contact, whose name the payload masks as Personne A; the
    // name tests rely on that mask.
    static AiPayload payload()
    {
        const QList<AiMessage> messages = {
            {"2024-03-04 09:00:00", "reçu", "+33612345678", "Jean Dupont", "Bonjour"}};
        return AiPayload::prepare(messages, "+33612345678", "Jean Dupont");
    }

    static LocalHttpServer::Script answer(int status, const QByteArray &body)
    {
        LocalHttpServer::Script script;
        script.status = status;
        script.body = body;
        return script;
    }

    LocalHttpServer server;
};

TEST_F(AssistantClientTest, AQuestionPostsTheExcerptAndPutsTheNamesBack)
{
    server.setScript(answer(200, R"({"answer":"Personne A a dit bonjour."})"));
    auto service = make(server.url().toString());
    const AiAnswer result = await(service->ask(QStringLiteral("Qu'a dit Jean ?"), payload(), true));
    EXPECT_EQ(result.text, "Jean Dupont a dit bonjour.");
    EXPECT_FALSE(result.error.has_value());
    ASSERT_EQ(server.requests().size(), 1);
    const auto &request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/ai");
    EXPECT_EQ(request.headers.value("content-type"), "application/json; charset=utf-8");
    // The body sent must equal what questionBody() builds from the same arguments, so its exact
    // form is left to the tests of that function. The next check is separate: the first name typed
    // in the question must not leave either.
    EXPECT_EQ(request.body, questionBody(QStringLiteral("Qu'a dit Jean ?"), payload(), true));
    EXPECT_FALSE(request.body.contains("Jean"));
    EXPECT_EQ(service->inFlight(), 0);
}

TEST_F(AssistantClientTest, AnEvidenceRequestReadsTheFlaggedMessages)
{
    server.setScript(answer(200, R"({"items":[{"id":1,"theme":"Menaces","why":"Personne A"}]})"));
    auto service = make(server.url().toString());
    const EvidenceAnswer result = await(
        service->evidence(QStringLiteral("Jean"), {QStringLiteral("Menaces")}, payload(), false));
    ASSERT_TRUE(result.items.has_value());
    ASSERT_EQ(result.items->size(), 1);
    EXPECT_EQ(result.items->first().why, "Jean Dupont");
    // The reply gives no force, and 3 is the value used in that case.
    EXPECT_EQ(result.items->first().force, 3);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().path, "/api/ai/evidence");
    EXPECT_TRUE(server.requests().first().body.startsWith(
        "{\"goal\":\"Personne A\",\"themes\":[\"Menaces\"],\"kind\":\"sms\""));
}

TEST_F(AssistantClientTest, EveryFailureEndsWithItsCode)
{
    LocalHttpServer::Script close;
    close.reply = LocalHttpServer::Reply::Close;
    LocalHttpServer::Script stall;
    stall.reply = LocalHttpServer::Reply::Stall;
    LocalHttpServer::Script slowHead = answer(200, R"({"answer":"late"})");
    // The head comes after 1500 ms, well past the 400 ms limit for a question, so a good answer
    // still ends as a network failure.
    slowHead.delayMs = 1500;
    // A body of 2000 blanks and {} is 2002 bytes against a bound of 1024. With status 200 that is
    // unreadable_reply, with 503 it is unavailable: an oversized body does not hide the status.
    // The network code is kept for cases where no answer came in time.
    const QList<std::tuple<const char *, LocalHttpServer::Script, QString>> cases = {
        {"HTTP error with the service's code", answer(400, R"({"error":"bad_request"})"),
         "bad_request"},
        {"HTTP error without a code", answer(500, "<html>oops</html>"), "unavailable"},
        {"too long", answer(413, "{}"), "too_long"},
        {"malformed UTF-8", answer(200, "{\"answer\":\"\xff\"}"), "unreadable_reply"},
        {"reply larger than the bound", answer(200, QByteArray(2000, ' ') + "{}"),
         "unreadable_reply"},
        {"error larger than the bound", answer(503, QByteArray(2000, ' ') + "{}"), "unavailable"},
        {"connection closed without an answer", close, "network"},
        {"no answer at all", stall, "network"},
        {"an answer after the limit", slowHead, "network"},
    };
    auto service = make(server.url().toString());
    for (const auto &[name, script, code] : cases) {
        // Qt's HTTP layer sends a request once more when the connection closes before any
        // answer, so every request of a case gets its script.
        server.setScript(script);
        const AiAnswer result = await(service->ask(QStringLiteral("?"), payload(), false));
        EXPECT_FALSE(result.text.has_value()) << name;
        EXPECT_EQ(result.error, code) << name;
    }
    // At least one request per case; resent ones may push the number higher, so equality would be
    // wrong.
    EXPECT_GE(server.requests().size(), cases.size());
    EXPECT_TRUE(QTest::qWaitFor([&] { return service->inFlight() == 0; }));
}

TEST_F(AssistantClientTest, ASuccessThatIsNotJsonIsAnError)
{
    server.setScript(answer(200, "<html><body>Sign in to the Wi-Fi</body></html>"));
    auto service = make(server.url().toString());
    const AiAnswer result = await(service->ask(QStringLiteral("?"), payload(), false));
    EXPECT_FALSE(result.text.has_value());
    EXPECT_EQ(result.error, "foreign_reply");
    const EvidenceAnswer evidence =
        await(service->evidence(QStringLiteral("?"), {}, payload(), false));
    EXPECT_FALSE(evidence.items.has_value());
    EXPECT_EQ(evidence.info.error, "foreign_reply");
}

// Replies that came, of every hostile shape, at the real size bound: each is said for what it
// is, in the assistant and in the analysis, and none passes for a connection that failed.
TEST_F(AssistantClientTest, AReplyThatCameIsNeverAFailedConnection)
{
    const test::ScopedLanguage english{QStringLiteral("en")};
    AssistantService::Setup setup;
    setup.preferences = std::make_unique<MemoryPreferences>();
    setup.environment = QProcessEnvironment();
    setup.environment.insert(QStringLiteral("LUMARET_SERVICE_URL"), server.url().toString());
    // Built without make(), so the limits keep their defaults, among them the real size bound.
    AssistantService service(std::move(setup));
    const qint64 bound = AssistantService::kMaxReplyBytes;
    const QByteArray deep = QByteArray(200'000, '[') + QByteArray(200'000, ']');
    const QByteArray item = R"({"id":1,"theme":"Menaces","why":"Personne A menace"})";
    const QByteArray longText = QByteArray(kMaxAnswerLength + 1, 'x');
    struct Case {
        const char *name;
        int status;
        QByteArray askBody;
        QByteArray evidenceBody;  // the question's when empty
        QString askCode;
        QString evidenceCode;
    };
    // In the number case the question's body has 10 bytes before the digits, bound - 12 digits and
    // 1 byte after, bound - 1 in total: it is within the size and fails for the number itself. The
    // two requests can end differently: a question without visible text is blank_answer, while an
    // evidence item with an empty why makes the list unreadable_reply, even beside a good item. An
    // answer of null counts as blank, not as a wrong type.
    const QList<Case> cases = {
        {"nested 200,000 levels deep", 200, deep, {}, "unreadable_reply", "unreadable_reply"},
        {"a number of 16 MiB", 200, R"({"answer":)" + QByteArray(bound - 12, '9') + "}",
         R"({"items":[{"id":)" + QByteArray(bound - 12, '9') + "}]}", "unreadable_reply",
         "unreadable_reply"},
        {"one byte beyond the bound", 200, R"({"answer":")" + QByteArray(bound, 'x') + R"("})",
         {}, "unreadable_reply", "unreadable_reply"},
        {"a sign-in page", 200, "<!DOCTYPE html><html><form>Wi-Fi</form></html>", {},
         "foreign_reply", "foreign_reply"},
        {"cut short", 200, R"({"answer":"Personne A a)", R"({"items":[)" + item, "unreadable_reply",
         "unreadable_reply"},
        {"an over-long answer", 200, R"({"answer":")" + longText + R"("})",
         R"({"items":[{"id":1,"theme":"T","why":")" + longText + R"("}]})", "answer_too_long",
         "answer_too_long"},
        {"a blank answer", 200, R"({"answer":" \u200b "})",
         R"({"items":[)" + item + R"(,{"id":2,"theme":"Menaces","why":""}]})", "blank_answer",
         "unreadable_reply"},
        {"items of the wrong type", 200, R"({"answer":null})", R"({"items":[{"id":"1"}]})",
         "blank_answer", "unreadable_reply"},
        {"an error nested too deep", 500, deep, {}, "unavailable", "unavailable"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Scripts are set per path, so the two requests of a case can receive different bodies.
        server.route("/api/ai", answer(c.status, c.askBody));
        server.route("/api/ai/evidence",
                     answer(c.status, c.evidenceBody.isEmpty() ? c.askBody : c.evidenceBody));
        // Bodies here reach many megabytes, hence 30 seconds instead of the usual 5.
        const AiAnswer asked = await(service.ask(QStringLiteral("?"), payload(), false), 30000);
        EXPECT_FALSE(asked.text.has_value());
        EXPECT_EQ(asked.error, c.askCode);
        EXPECT_NE(aiErrorText(asked), l10n::tr().assistantErrorNetwork());
        const EvidenceAnswer analysed =
            await(service.evidence(QStringLiteral("?"), {}, payload(), false), 30000);
        EXPECT_FALSE(analysed.items.has_value());
        EXPECT_EQ(analysed.info.error, c.evidenceCode);
        EXPECT_NE(aiErrorText(analysed.info), l10n::tr().assistantErrorNetwork());
    }
    // The texts say what happened: only a page of another server is blamed on a sign-in page.
    const auto text = [](const char *code) { return aiErrorText(AiAnswer::failed(code)); };
    EXPECT_EQ(text("unreadable_reply"),
              "A reply came back, but it could not be read: it is damaged or not in the expected "
              "form. Try again in a moment.");
    EXPECT_TRUE(text("foreign_reply").contains(u"sign-in page"));
    EXPECT_EQ(text("blank_answer"),
              "The assistant sent back an empty answer. Try again, or ask the question another "
              "way.");
}

TEST_F(AssistantClientTest, ADeadServerIsANetworkFailure)
{
    auto service = make(LocalHttpServer::deadUrl().toString());
    EXPECT_EQ(await(service->ask(QStringLiteral("?"), payload(), false)).error, "network");
    const EvidenceAnswer evidence =
        await(service->evidence(QStringLiteral("?"), {}, payload(), false));
    EXPECT_FALSE(evidence.items.has_value());
    EXPECT_EQ(evidence.info.error, "network");
}

TEST_F(AssistantClientTest, WithoutAUsableAddressNothingConnects)
{
    // An empty address and a plain-HTTP one on a public host both end in no_service, for questions
    // and evidence alike.
    for (const QString &address : {QString(), QStringLiteral("http://example.com")}) {
        auto service = make(address);
        EXPECT_EQ(await(service->ask(QStringLiteral("?"), payload(), false)).error, "no_service");
        EXPECT_EQ(await(service->evidence(QStringLiteral("?"), {}, payload(), false)).info.error,
                  "no_service");
    }
    // The wait runs the event loop, so a connection started late would still be counted.
    QTest::qWait(50);
    EXPECT_EQ(server.connections(), 0);
}

}  // namespace
}  // namespace lumaret
