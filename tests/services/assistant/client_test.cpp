#include "services/assistant/assistant.h"
#include "services/base/preferences.h"
#include "support/local_http_server.h"

#include <QTest>

#include <gtest/gtest.h>

namespace lumaret {
namespace {

using test::LocalHttpServer;

template <typename T>
T await(QFuture<T> future)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 5000));
    return future.isFinished() ? future.result() : T();
}

class AssistantClientTest : public ::testing::Test {
protected:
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
    slowHead.delayMs = 1500;
    const QList<std::tuple<const char *, LocalHttpServer::Script, QString>> cases = {
        {"HTTP error with the service's code", answer(400, R"({"error":"bad_request"})"),
         "bad_request"},
        {"HTTP error without a code", answer(500, "<html>oops</html>"), "unavailable"},
        {"too long", answer(413, "{}"), "too_long"},
        {"malformed UTF-8", answer(200, "{\"answer\":\"\xff\"}"), "network"},
        {"reply larger than the bound", answer(200, QByteArray(2000, ' ') + "{}"), "network"},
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
    EXPECT_GE(server.requests().size(), cases.size());
    EXPECT_TRUE(QTest::qWaitFor([&] { return service->inFlight() == 0; }));
}

TEST_F(AssistantClientTest, ASuccessThatIsNotJsonIsAnError)
{
    server.setScript(answer(200, "<html><body>Sign in to the Wi-Fi</body></html>"));
    auto service = make(server.url().toString());
    const AiAnswer result = await(service->ask(QStringLiteral("?"), payload(), false));
    EXPECT_FALSE(result.text.has_value());
    EXPECT_EQ(result.error, "unreadable_reply");
    const EvidenceAnswer evidence =
        await(service->evidence(QStringLiteral("?"), {}, payload(), false));
    EXPECT_FALSE(evidence.items.has_value());
    EXPECT_EQ(evidence.info.error, "unreadable_reply");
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
    for (const QString &address : {QString(), QStringLiteral("http://example.com")}) {
        auto service = make(address);
        EXPECT_EQ(await(service->ask(QStringLiteral("?"), payload(), false)).error, "no_service");
        EXPECT_EQ(await(service->evidence(QStringLiteral("?"), {}, payload(), false)).info.error,
                  "no_service");
    }
    QTest::qWait(50);
    EXPECT_EQ(server.connections(), 0);
}

}  // namespace
}  // namespace lumaret
