/*
 * Drives a real AssistantService over HTTP against a local server with scripted replies, and
 * checks how statuses and bodies turn into answers or error codes. A test loads its scripts,
 * builds a client pointed at the server's address, then waits for each call before making the
 * next. Steps are used up in order, so the order of the calls decides which reply each one meets.
 * The last two tests check the script loader and the key lister without a client.
 */
#include "services/assistant/assistant.h"
#include "services/base/bounded_json.h"
#include "services/base/preferences.h"
#include "support/local_http_server.h"

#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace lumaret {
namespace {

using test::LocalHttpServer;

// The scripted stand-in of the remote service, seen from the real client: each path answers
// from its own script and every body is kept for the test to read.
class LocalServiceTest : public ::testing::Test {
protected:
    // The environment handed to the client holds only the server's address, so variables set on
    // the machine running the tests do not reach it through the setup.
    std::unique_ptr<AssistantService> client()
    {
        AssistantService::Setup setup;
        setup.preferences = std::make_unique<MemoryPreferences>();
        setup.environment = QProcessEnvironment();
        setup.environment.insert(QStringLiteral("LUMARET_SERVICE_URL"), server.url().toString());
        return std::make_unique<AssistantService>(std::move(setup));
    }

    // Events keep being processed during the wait, so replies handled on this thread can arrive.
    // After 5000 ms the expectation fails and a default T is returned, because calling result() on
    // an unfinished future would block the test.
    template <typename T>
    static T await(QFuture<T> future)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 5000));
        return future.isFinished() ? future.result() : T();
    }

    // The name Jean Dupont gets the label Personne A here, which is why a scripted "Personne A,
    // encore" comes back to the caller as "Jean Dupont, encore".
    static AiPayload payload()
    {
        return AiPayload::prepare({{"2024-03-04 09:00:00", "reçu", "+33612345678", "Jean Dupont",
                                    "Bonjour"}},
                                  "+33612345678", "Jean Dupont");
    }

    LocalHttpServer server;
};

TEST_F(LocalServiceTest, EachPathAnswersFromItsOwnScriptInOrder)
{
    // A step without a status counts as a success, a body may be an object or a string, and a path
    // given one object instead of a list has just that step.
    server.loadScript(R"({
        "/api/ai": [{"status": 200, "body": {"answer": "un"}},
                    {"status": 413, "body": "{}"},
                    {"body": {"answer": "Personne A, encore"}}],
        "/api/ai/evidence": {"status": 503}
    })");
    auto service = client();
    EXPECT_EQ(await(service->ask("q1", payload(), false)).text, "un");
    EXPECT_EQ(await(service->ask("q2", payload(), false)).error, "too_long");
    const EvidenceAnswer evidence = await(service->evidence("but", {}, payload(), false));
    EXPECT_EQ(evidence.info.error, "unavailable");
    // The last step of a list stays.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(await(service->ask("q", payload(), false)).text, "Jean Dupont, encore");

    const QList<test::RecordedRequest> questions = server.requestsTo("/api/ai");
    // One request each for q1 and q2 plus two from the loop; the evidence call brings the total to
    // five.
    ASSERT_EQ(questions.size(), 4);
    EXPECT_TRUE(questions[0].body.startsWith(R"({"question":"q1","kind":"sms",)"));
    EXPECT_EQ(test::jsonKeysInOrder(questions[1].body),
              QStringList({"question", "kind", "stats", "truncated", "messages"}));
    ASSERT_EQ(server.requestsTo("/api/ai/evidence").size(), 1);
    EXPECT_EQ(server.requests().size(), 5);
}

TEST_F(LocalServiceTest, OtherPathsFallBackOnTheGeneralScript)
{
    server.route("/api/ai", LocalHttpServer::answer(QStringLiteral("routed")));
    // The route set for /api/ai takes precedence, so this 404 is met only by the evidence call.
    server.setScript(LocalHttpServer::json(404, {}));
    auto service = client();
    EXPECT_EQ(await(service->ask("q", payload(), true)).text, "routed");
    EXPECT_EQ(await(service->evidence("g", {}, payload(), true)).info.error, "unavailable");
}

TEST_F(LocalServiceTest, AReplyNestedTooDeepIsUnreadableAndShallowOnesAreRead)
{
    // The depth counts the arrays around the number: deep(2) gives [[1]].
    const auto deep = [](int depth) {
        return QByteArray(depth, '[') + "1" + QByteArray(depth, ']');
    };
    const QByteArray hostile = deep(200000);
    const auto script = [](int status, const QByteArray &body) {
        LocalHttpServer::Script s;
        s.status = status;
        s.body = body;
        return s;
    };
    server.enqueueFor("/api/ai", script(200, "{\"answer\":" + hostile + "}"));
    server.enqueueFor("/api/ai", script(400, "{\"error\":" + hostile + "}"));
    // The enclosing object is a level too, so kMaxJsonDepth - 1 arrays inside it make exactly
    // kMaxJsonDepth.
    server.enqueueFor("/api/ai", script(200, "{\"answer\":" + deep(kMaxJsonDepth - 1) + "}"));
    server.enqueueFor("/api/ai/evidence",
                      script(200, "{\"items\":[{\"id\":1,\"theme\":" + hostile + "}]}"));
    server.enqueueFor("/api/ai/evidence",
                      script(200, "{\"items\":[{\"id\":1,\"why\":" + hostile + "}]}"));
    auto service = client();
    // It came, so it is unreadable, never a failed connection; the failure's own status tells
    // what it was when its body cannot be read.
    EXPECT_EQ(await(service->ask("q", payload(), false)).error, "unreadable_reply");
    EXPECT_EQ(await(service->ask("q", payload(), false)).error, "unavailable");
    // The deepest reply accepted is still printed whole as the answer's text.
    EXPECT_EQ(await(service->ask("q", payload(), false)).text,
              QString::fromLatin1(deep(kMaxJsonDepth - 1)));
    for (int i = 0; i < 2; ++i) {
        const EvidenceAnswer evidence = await(service->evidence("but", {}, payload(), false));
        // An unreadable reply leaves the items without a value, which a caller can tell apart from
        // a list that came back empty.
        EXPECT_FALSE(evidence.items.has_value()) << i;
        EXPECT_EQ(evidence.info.error, "unreadable_reply") << i;
    }
}

TEST_F(LocalServiceTest, AScriptThatIsNotUnderstoodIsRefused)
{
    // In turn: a top level that is not an object, a path with no steps, a number as a step, a
    // "reply" of "later", and a body that is neither text nor an object.
    for (const char *script : {"[]", R"({"/api/ai": []})", R"({"/api/ai": 3})",
                               R"({"/api/ai": {"reply": "later"}})", R"({"/api/ai": {"body": 1}})"})
        EXPECT_THROW(server.loadScript(script), std::invalid_argument) << script;
}

TEST_F(LocalServiceTest, KeysAreListedInTheOrderOfTheText)
{
    // Only top-level keys count, so z is left out. Text that is not an object, or that is cut
    // short, gives an empty list.
    EXPECT_EQ(test::jsonKeysInOrder(R"({"b":1,"a":{"z":0},"c":[]})"), QStringList({"b", "a", "c"}));
    EXPECT_TRUE(test::jsonKeysInOrder("[1]").isEmpty());
    EXPECT_TRUE(test::jsonKeysInOrder("{").isEmpty());
}

}  // namespace
}  // namespace lumaret
