/*
 * Tests event telemetry at two levels. The functions that build the JSON body and pick the locale
 * name are called directly, while the fixture tests run whole Telemetry objects against a local
 * HTTP server. Preferences go through a state object the test also holds, so a test can plant
 * values, make the store fail and read what was recorded. Posts finish on the event loop, so a
 * test must let the loop run before it judges what arrived or what stayed away.
 */
#include "services/base/telemetry.h"
#include "support/failing_preferences.h"
#include "support/local_http_server.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace lumaret {
namespace {

using test::LocalHttpServer;
using test::SharedPreferences;

TEST(TelemetryBody, KeepsTheOrderAndAppendsTheFixedProperties)
{
    // The caller's "version" of 0.1 comes out as 1.9.2 in the caller's position: a fixed property
    // overrides a value of the same name in place and is not added a second time. The others,
    // source and plateforme, follow at the end.
    const QByteArray body = Telemetry::eventBody(
        QStringLiteral("sauvegarde_reussie"),
        {{"ios", QStringLiteral("17.2")},
         {"taille_go", 12.0},
         {"duree_min", 1},
         {"version", QStringLiteral("0.1")},
         {"chiffree", true},
         {"erreur", QStringLiteral("Sauvegarde chiffrée")}},
        QStringLiteral("site"));
    // The literal is split after \xa9 because a hex escape takes as many hex digits as follow, and
    // the next letter, e, is one. Joined, the two would no longer spell the bytes of "é" followed
    // by "e".
    EXPECT_EQ(body.toStdString(),
              "{\"name\":\"sauvegarde_reussie\",\"properties\":{\"ios\":\"17.2\","
              "\"taille_go\":12.0,\"duree_min\":1,\"version\":\"1.9.2\",\"chiffree\":true,"
              "\"erreur\":\"Sauvegarde chiffr\xc3\xa9"
              "e\",\"source\":\"site\",\"plateforme\":\"linux\"}}");
}

TEST(TelemetryBody, NumbersKeepTheirKind)
{
    // A double stays recognisable as one, so 0.0 is written 0.0 and not 0, while the qint64 -999
    // gets no decimal point. The comma ending the expected text makes sure that 0.0 is the whole
    // number and not the start of a longer one.
    const QByteArray body = Telemetry::eventBody(
        QStringLiteral("e"), {{"taille_go", 1.2}, {"code", qint64(-999)}, {"zero", 0.0}},
        QStringLiteral("site"));
    EXPECT_TRUE(body.contains("\"taille_go\":1.2,\"code\":-999,\"zero\":0.0,")) << body.data();
}

TEST(TelemetryLocaleName, CutsAtTheFirstDotAndFollowsThePosixOrder)
{
    // Starts empty, so the locale of the machine running the test has no influence.
    QProcessEnvironment env;
    env.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
    EXPECT_EQ(Telemetry::systemLocaleName(env), "de_DE");
    // Earlier variables stay set while stronger ones are added, so each step proves precedence:
    // LC_MESSAGES wins over LANG, then LC_ALL wins over both.
    env.insert(QStringLiteral("LC_MESSAGES"), QStringLiteral("it_IT"));
    EXPECT_EQ(Telemetry::systemLocaleName(env), "it_IT");
    // Two dots tell the cut positions apart: cutting at the last one would give fr_CA.ISO-8859-1.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("fr_CA.ISO-8859-1.x"));
    EXPECT_EQ(Telemetry::systemLocaleName(env), "fr_CA");
}

// Objects made in one test share its preferences state and server, which lets two of them play
// successive starts of the app.
class TelemetryTest : public ::testing::Test {
protected:
    // Returns an object that has already run load(), so what the switch should be at start must be
    // in state before this call. The Telemetry owns its preferences; the test keeps its view of
    // them through state.
    std::unique_ptr<Telemetry> make(const QString &serviceUrl, bool snapshotMode = false)
    {
        Telemetry::Setup setup;
        setup.preferences = std::make_unique<SharedPreferences>(state);
        setup.environment.insert(QStringLiteral("LANG"), QStringLiteral("fr_FR.UTF-8"));
        setup.environment.insert(QStringLiteral("LUMARET_SERVICE_URL"), serviceUrl);
        setup.snapshotMode = snapshotMode;
        setup.connectTimeoutMs = 2000;
        // Short, so that a server that stays silent is given up on well within the waits of the
        // tests below.
        setup.replyTimeoutMs = 300;
        auto telemetry = std::make_unique<Telemetry>(std::move(setup));
        telemetry->load();
        return telemetry;
    }

    // Lets the event loop run long enough for a request that should not come.
    void settleQuietly(const Telemetry &telemetry)
    {
        QTest::qWait(150);
        // A post still waiting for its answer shows in inFlight, one that reached the server shows
        // in connections, hence both checks.
        EXPECT_EQ(telemetry.inFlight(), 0);
        EXPECT_EQ(server.connections(), 0);
    }

    std::shared_ptr<SharedPreferences::State> state = std::make_shared<SharedPreferences::State>();
    LocalHttpServer server;
};

TEST_F(TelemetryTest, FirstLaunchPostsTheEventAndRecordsIt)
{
    auto telemetry = make(server.url().toString());
    telemetry->launch();
    ASSERT_TRUE(server.waitForRequests(1));
    const auto &request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/event");
    EXPECT_EQ(request.headers.value("content-type"), "application/json; charset=utf-8");
    // langue is fr_FR because make sets LANG to fr_FR.UTF-8. No version was passed by the caller
    // here, so it takes its own place among the fixed properties, between source and plateforme.
    EXPECT_EQ(request.body.toStdString(),
              "{\"name\":\"lancement\",\"properties\":{\"premier\":true,\"langue\":\"fr_FR\","
              "\"source\":\"site\",\"version\":\"1.9.2\",\"plateforme\":\"linux\"}}");
    EXPECT_EQ(state->values.value(Telemetry::kLaunchedKey), true);

    // A second object over the same state acts as the next start: it finds the key recorded by the
    // first and reports premier as false.
    auto again = make(server.url().toString());
    again->launch();
    ASSERT_TRUE(server.waitForRequests(2));
    EXPECT_TRUE(server.requests().at(1).body.contains("\"premier\":false"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return telemetry->inFlight() + again->inFlight() == 0; }));
}

TEST_F(TelemetryTest, SwitchedOffSendsNothingButRecordsTheLaunch)
{
    // Planted before make, since load runs there.
    state->values.insert(Telemetry::kEnabledKey, false);
    auto telemetry = make(server.url().toString());
    EXPECT_FALSE(telemetry->enabled());
    telemetry->launch();
    telemetry->send(QStringLiteral("iphone_detecte"), {{"ios", QStringLiteral("17.0")}});
    settleQuietly(*telemetry);
    // The launch is recorded although nothing was sent, so a later start with telemetry switched
    // on would not pass for the first one.
    EXPECT_EQ(state->values.value(Telemetry::kLaunchedKey), true);
}

TEST_F(TelemetryTest, ScreenshotModeSendsNothing)
{
    auto telemetry = make(server.url().toString(), true);
    // The switch still reads as on: snapshot mode holds back sending without changing the user's
    // setting.
    EXPECT_TRUE(telemetry->enabled());
    telemetry->launch();
    settleQuietly(*telemetry);
    EXPECT_EQ(state->values.value(Telemetry::kLaunchedKey), true);
}

TEST_F(TelemetryTest, WithoutAUsableServiceAddressNothingConnects)
{
    // Plain HTTP works for the fixture's local server but is refused for a remote host, and a
    // local host does not help when the scheme is ftp.
    for (const QString &address :
         {QString(), QStringLiteral("http://example.com"), QStringLiteral("ftp://127.0.0.1"),
          QStringLiteral("not a url")}) {
        auto telemetry = make(address);
        telemetry->send(QStringLiteral("lancement"), {});
        // Checked before the event loop runs, so the post must be refused inside send, not started
        // and then failed.
        EXPECT_EQ(telemetry->inFlight(), 0) << address.toStdString();
    }
    QTest::qWait(100);
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(TelemetryTest, SendOnceSendsEachKeyOncePerRun)
{
    auto telemetry = make(server.url().toString());
    EXPECT_TRUE(telemetry->sendOnce(QStringLiteral("iphone:A"), QStringLiteral("iphone_detecte"),
                                    {{"ios", QStringLiteral("17.0")}, {"chiffre", false}}));
    // The key alone decides: the second call is refused even though its properties differ, and the
    // same event name passes again under iphone:B.
    EXPECT_FALSE(telemetry->sendOnce(QStringLiteral("iphone:A"),
                                     QStringLiteral("iphone_detecte"), {}));
    EXPECT_TRUE(telemetry->sendOnce(QStringLiteral("iphone:B"), QStringLiteral("iphone_detecte"),
                                    {}));
    ASSERT_TRUE(server.waitForRequests(2));
    // The wait above ends once two requests are in, so a wrongly sent third gets time to show up.
    QTest::qWait(100);
    EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(TelemetryTest, RedirectsAreNotFollowed)
{
    LocalHttpServer::Script redirect;
    redirect.status = 302;
    // Points back at the same server, so a followed redirect would be counted as a second request.
    redirect.headers = {{"Location", server.url().toString().toUtf8() + "/elsewhere"}};
    server.setScript(redirect);
    auto telemetry = make(server.url().toString());
    telemetry->send(QStringLiteral("lancement"), {});
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return telemetry->inFlight() == 0; }));
    QTest::qWait(100);
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(TelemetryTest, ASilentOrBrokenServerNeverBlocksAndEveryPostEnds)
{
    LocalHttpServer::Script stall;
    stall.reply = LocalHttpServer::Reply::Stall;
    LocalHttpServer::Script close;
    close.reply = LocalHttpServer::Reply::Close;
    LocalHttpServer::Script error;
    error.status = 500;
    error.body = "not json";
    // One script for each of the three posts. Which post meets which script does not matter, as
    // the posts are identical.
    server.enqueue(stall);
    server.enqueue(close);
    server.enqueue(error);
    auto telemetry = make(server.url().toString());
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 3; ++i)
        telemetry->send(QStringLiteral("lancement"), {});
    // The bound lies under the 300 ms reply limit, so a send that waited for the stalled answer
    // would break it.
    EXPECT_LT(clock.elapsed(), 100);
    // The event loop has not run since the first send, so no post can have been settled yet.
    EXPECT_EQ(telemetry->inFlight(), 3);
    ASSERT_TRUE(server.waitForRequests(3));
    // The silent one ends at the reply limit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return telemetry->inFlight() == 0; }, 3000));
}

TEST_F(TelemetryTest, ADeadServerEndsThePostQuietly)
{
    auto telemetry = make(LocalHttpServer::deadUrl().toString());
    QSignalSpy settled(telemetry.get(), &Telemetry::postSettled);
    telemetry->send(QStringLiteral("lancement"), {});
    // wait accepts a signal that arrives while it runs, so the post has to end from the event loop
    // and not inside send.
    EXPECT_TRUE(settled.wait(3000));
    EXPECT_EQ(telemetry->inFlight(), 0);
}

TEST_F(TelemetryTest, ASwitchThatCannotBeSavedHoldsForTheRunAndThrows)
{
    auto telemetry = make(server.url().toString());
    // Set after make, so loading works normally and the failure hits the write in setEnabled.
    state->failing = true;
    EXPECT_THROW(telemetry->setEnabled(false), PreferencesError);
    EXPECT_FALSE(telemetry->enabled());
    telemetry->send(QStringLiteral("lancement"), {});
    settleQuietly(*telemetry);
    state->failing = false;
    // The switch is already off in memory, yet this call must still write. Returning early on an
    // unchanged value would leave the choice unsaved.
    telemetry->setEnabled(false);
    EXPECT_EQ(state->values.value(Telemetry::kEnabledKey), false);
}

TEST_F(TelemetryTest, FailedLaunchRecordStopsBeforeSending)
{
    // Set before make, so load has to get through with a failing store; the exception is expected
    // from launch.
    state->failing = true;
    auto telemetry = make(server.url().toString());
    EXPECT_THROW(telemetry->launch(), PreferencesError);
    // Recording comes before posting. In the other order, a store that keeps failing would let
    // each start be reported as the first.
    settleQuietly(*telemetry);
}

TEST(TelemetrySource, SandboxVariableNamesTheStore)
{
    Telemetry::Setup setup;
    setup.preferences = std::make_unique<SharedPreferences>(
        std::make_shared<SharedPreferences::State>());
    // Replaces the environment outright, so variables of the machine running the test cannot
    // decide the source.
    setup.environment = QProcessEnvironment();
    setup.environment.insert(QStringLiteral("APP_SANDBOX_CONTAINER_ID"), QString());
    EXPECT_EQ(Telemetry(std::move(setup)).source(), "mac_app_store");
    Telemetry::Setup plain;
    plain.preferences = std::make_unique<SharedPreferences>(
        std::make_shared<SharedPreferences::State>());
    plain.environment = QProcessEnvironment();
    EXPECT_EQ(Telemetry(std::move(plain)).source(), "site");
}

}  // namespace
}  // namespace lumaret
