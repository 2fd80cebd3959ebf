/*
 * Tests the updater both through its method channel and directly, and the parsing of the feed
 * document on its own. Most tests use a fixture that joins an Updater, its in-memory preferences
 * and a channel; the feed address is put straight into the shared preference map. A check starts
 * at once but finishes in the event loop, so tests wait for checkInProgress() to fall before they
 * read the notices and the recorded date. Feeds come from local files or a local HTTP server.
 */
#include "l10n/app_localizations.h"
#include "channel_call.h"
#include "memory_settings.h"
#include "screens/home/settings.h"
#include "support/failing_preferences.h"
#include "support/local_http_server.h"
#include "support/peak_memory.h"
#include "support/scoped_env.h"
#include "support/temp_home.h"
#include "updater.h"
#include "updater_channel.h"
#include "widgets/ui/failure_text.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QUrl>

#include <stdexcept>

namespace lumaret {
namespace {

using test::callChannel;
using test::waitUntil;

const QString kChannel = QStringLiteral("lumaret/updater");

// The order of the members matters. The preference map must exist before the updater whose store
// shares it, and the registry before the channel that registers in it. Destruction runs the other
// way, so the channel goes first.
struct UpdaterFixture {
    test::ScopedLanguage english{QStringLiteral("en")};
    std::shared_ptr<QVariantMap> prefs = std::make_shared<QVariantMap>();
    Updater updater{std::make_unique<test::MemorySettings>(prefs)};
    ChannelRegistry registry;
    UpdaterChannel channel{registry, [this] { return &updater; }};

    MethodReply call(const QString &method, const QVariant &args = {})
    {
        const auto reply = callChannel(registry, kChannel, method, args);
        // ASSERT_TRUE cannot be used in a function that returns a value. A missing reply is
        // therefore recorded as a failure and replaced by an error reply, which spares the caller
        // an empty optional.
        EXPECT_TRUE(reply) << method.toStdString();
        return reply.value_or(MethodReply::error(QStringLiteral("no reply")));
    }
};

TEST(UpdaterChannel, SetAutoTakesOnlyARealFalseAsOff)
{
    struct Case {
        const char *name;
        QVariant argument;
        bool expected;
    };
    // Only a boolean false turns the updates off. QVariant::toBool() would give false for both the
    // missing argument and the text "false", so the last two cases catch a handler that merely
    // converts.
    const Case cases[] = {
        {"true", true, true},
        {"false", false, false},
        {"none", QVariant(), true},
        {"text false", QStringLiteral("false"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UpdaterFixture f;
        // Starts from the opposite of the expected state, so a call that changes nothing fails the
        // test.
        f.updater.setAutomaticallyChecksForUpdates(!c.expected);
        f.updater.setAutomaticallyDownloadsUpdates(!c.expected);
        const MethodReply reply = f.call(QStringLiteral("setAuto"), c.argument);
        EXPECT_TRUE(reply.isSuccess());
        // An invalid QVariant is how a success without a value looks.
        EXPECT_FALSE(reply.value.isValid());
        EXPECT_EQ(f.updater.automaticallyChecksForUpdates(), c.expected);
        EXPECT_EQ(f.updater.automaticallyDownloadsUpdates(), c.expected);
    }
}

// A choice that cannot be saved holds for the run, both flags, and the answer says why in the
// words the window uses for every preference.
TEST(UpdaterChannel, SetAutoSaysWhenTheChoiceCannotBeSaved)
{
    test::ScopedLanguage english{QStringLiteral("en")};
    // The test and the store share this state, so failures can be switched on and off while the
    // updater is in use.
    const auto state = std::make_shared<test::SharedPreferences::State>();
    state->failing = true;
    Updater updater{std::make_unique<test::SharedPreferences>(state)};
    ChannelRegistry registry;
    UpdaterChannel channel{registry, [&] { return &updater; }};
    const auto reply = callChannel(registry, kChannel, QStringLiteral("setAuto"), true);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->isError());
    EXPECT_EQ(reply->errorCode, QString::fromLatin1(kUpdaterNotSavedCode));
    EXPECT_EQ(reply->errorMessage, preferencesNotSavedText(*state->failure()));
    EXPECT_TRUE(updater.automaticallyChecksForUpdates());
    EXPECT_TRUE(updater.automaticallyDownloadsUpdates());
    // The choice lives only in memory at this point: both flags read true above, yet nothing has
    // reached the saved values.
    EXPECT_TRUE(state->saved.isEmpty());
    EXPECT_TRUE(state->unsaved);

    // The same updater must save again once the store works; both flags are written, each under
    // its own key.
    state->failing = false;
    const auto saved = callChannel(registry, kChannel, QStringLiteral("setAuto"), false);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->isSuccess());
    EXPECT_EQ(state->saved.value(QStringLiteral("updates.autoCheck")), false);
    EXPECT_EQ(state->saved.value(QStringLiteral("updates.autoDownload")), false);
}

TEST(UpdaterChannel, GetAutoNeedsBothFlags)
{
    struct Case {
        bool check, download, expected;
    };
    // The single answer is the "and" of the two flags, so either one being off gives false.
    const Case cases[] = {{true, false, false}, {false, true, false}, {true, true, true}};
    for (const Case c : cases) {
        SCOPED_TRACE(testing::Message() << c.check << c.download);
        UpdaterFixture f;
        f.updater.setAutomaticallyChecksForUpdates(c.check);
        f.updater.setAutomaticallyDownloadsUpdates(c.download);
        const MethodReply reply = f.call(QStringLiteral("getAuto"));
        ASSERT_TRUE(reply.isSuccess());
        EXPECT_EQ(reply.value, QVariant(c.expected));
    }
}

TEST(UpdaterChannel, LastCheckIsNullBeforeAnyCheckAndUnknownMethodIsNotImplemented)
{
    UpdaterFixture f;
    const MethodReply last = f.call(QStringLiteral("lastCheck"));
    EXPECT_TRUE(last.isSuccess());
    EXPECT_FALSE(last.value.isValid());
    // With an updater present, an unknown method is NotImplemented, unlike in the test without
    // one.
    EXPECT_EQ(f.call(QStringLiteral("install")).kind, MethodReply::Kind::NotImplemented);
}

TEST(UpdaterChannel, WithoutUpdaterEveryMethodIsUnavailable)
{
    ChannelRegistry registry;
    UpdaterChannel channel(registry, [] { return nullptr; });
    // "install" is not a method of the channel, yet it too answers "unavailable": the lack of an
    // updater is found before the method name is looked at.
    for (const char *method : {"check", "getAuto", "setAuto", "lastCheck", "install"}) {
        SCOPED_TRACE(method);
        const auto reply = callChannel(registry, kChannel, QString::fromLatin1(method));
        ASSERT_TRUE(reply);
        EXPECT_TRUE(reply->isError());
        EXPECT_EQ(reply->errorCode, QStringLiteral("unavailable"));
        EXPECT_TRUE(reply->errorMessage.isEmpty());
    }
}

TEST(UpdaterChannel, CheckWithoutFeedSaysSoAndRecordsNoCheck)
{
    UpdaterFixture f;
    QSignalSpy notices(&f.updater, &Updater::notice);
    EXPECT_TRUE(f.call(QStringLiteral("check")).isSuccess());
    // The notice has already been sent when the call's answer is received, so no further wait is
    // needed. With no feed there was no check, and the date stays empty.
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0][0].toString(), l10n::tr().updatesNoSource());
    EXPECT_FALSE(f.updater.lastUpdateCheckDate());
}

TEST(Updater, RefusesPlainHttpFeedsOutsideLoopback)
{
    UpdaterFixture f;
    // The address is set after the updater was made, and it still counts: the preference is read
    // when a check is asked for.
    f.prefs->insert(QStringLiteral("updates.feed"), QStringLiteral("http://updates.example.com/f"));
    QSignalSpy notices(&f.updater, &Updater::notice);
    f.updater.checkForUpdates();
    // The refusal happens inside checkForUpdates() itself, before any request is under way.
    EXPECT_FALSE(f.updater.checkInProgress());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0][0].toString(), l10n::tr().updatesBadSource());
}

QString writeFeed(const test::TempDir &dir, const QByteArray &json)
{
    // Opening for writing empties an existing file, so a loop can call this repeatedly with the
    // same folder and each feed replaces the last.
    QFile file(dir.path(QStringLiteral("feed.json")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(json);
    return QUrl::fromLocalFile(file.fileName()).toString();
}

TEST(Updater, CheckAgainstFeedAnnouncesNewerVersionAndRecordsTheTime)
{
    test::TempDir dir;
    UpdaterFixture f;
    f.prefs->insert(QStringLiteral("updates.feed"),
                    writeFeed(dir, R"({"version": "1.10.0", "url": "https://example.com/get"})"));
    QSignalSpy notices(&f.updater, &Updater::notice);
    // One millisecond of slack keeps rounding from failing the comparison below, where the time is
    // a double in seconds.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    EXPECT_TRUE(f.call(QStringLiteral("check")).isSuccess());
    ASSERT_TRUE(waitUntil([&] { return !f.updater.checkInProgress(); }));
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0][0].toString(),
              QStringLiteral("Lumaret 1.10.0 is available: https://example.com/get"));
    const MethodReply last = f.call(QStringLiteral("lastCheck"));
    // The channel gives the time as seconds since the epoch, with the milliseconds as a fraction;
    // hence the division by 1000.0 below.
    ASSERT_EQ(last.value.typeId(), QMetaType::Double);
    EXPECT_GE(last.value.toDouble(), before.toMSecsSinceEpoch() / 1000.0);
}

TEST(Updater, AutomaticStartIsSilentUnlessANewerVersionExists)
{
    test::TempDir dir;
    struct Case {
        const char *name;
        QByteArray feed;
        bool autoCheck;
        int notices;
    };
    // The first two feeds lie on either side of the boundary: 1.9.2 is not newer than the running
    // version, 1.9.3 is.
    const Case cases[] = {
        {"up to date", R"({"version": "1.9.2"})", true, 0},
        {"newer", R"({"version": "1.9.3"})", true, 1},
        {"automatic checks off", R"({"version": "1.9.3"})", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UpdaterFixture f;
        f.prefs->insert(QStringLiteral("updates.feed"), writeFeed(dir, c.feed));
        f.updater.setAutomaticallyChecksForUpdates(c.autoCheck);
        QSignalSpy notices(&f.updater, &Updater::notice);
        f.updater.start();
        // start() begins the check before it returns. With automatic checks off nothing begins,
        // and the wait below ends immediately.
        EXPECT_EQ(f.updater.checkInProgress(), c.autoCheck);
        ASSERT_TRUE(waitUntil([&] { return !f.updater.checkInProgress(); }));
        EXPECT_EQ(notices.size(), c.notices);
        EXPECT_EQ(f.updater.lastUpdateCheckDate().has_value(), c.autoCheck);
    }
}

// A reply past the bound fails the check while it arrives, whether or not it says its length: in
// words when the user asked, silently when the check ran by itself, and the window keeps none of
// it. One at the bound is still read.
TEST(Updater, FeedRepliesAreBoundedWhileTheyArrive)
{
    const QByteArray feed = R"({"version": "9.9.9"})";
    // Spaces after a JSON document are insignificant, so the feed stays valid at any length and
    // only its size can make the check fail. The size must not be below the feed's own.
    const auto padded = [&](qint64 size) { return feed + QByteArray(size - feed.size(), ' '); };
    struct Case {
        const char *name;
        test::LocalHttpServer::Reply reply;
        QByteArray body;
        bool read;
    };
    // The bound is inclusive: exactly kMaxFeedBytes is read, one byte more is refused.
    const Case cases[] = {
        {"at the bound", test::LocalHttpServer::Reply::Answer, padded(kMaxFeedBytes), true},
        {"one byte past", test::LocalHttpServer::Reply::Answer, padded(kMaxFeedBytes + 1), false},
        {"without end", test::LocalHttpServer::Reply::Endless, feed + ' ', false},
    };
    for (const Case &c : cases) {
        for (const bool userInitiated : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (userInitiated ? ", asked" : ", automatic"));
            test::LocalHttpServer server;
            test::LocalHttpServer::Script script;
            script.reply = c.reply;
            script.body = c.body;
            server.setScript(script);
            UpdaterFixture f;
            f.prefs->insert(QStringLiteral("updates.feed"), server.url().toString() + "/feed");
            // start() checks only when this is on; the check the user asks for runs through the
            // other call.
            f.updater.setAutomaticallyChecksForUpdates(true);
            QSignalSpy notices(&f.updater, &Updater::notice);
            // A peak never falls, so the difference taken after the check bounds what it added:
            // less than 64 * 1024 KiB, or 64 MiB.
            const long peakBefore = test::peakResidentKiB();
            userInitiated ? f.updater.checkForUpdates() : f.updater.start();
            ASSERT_TRUE(f.updater.checkInProgress());
            ASSERT_TRUE(waitUntil([&] { return !f.updater.checkInProgress(); }, 10000));
            EXPECT_LT(test::peakResidentKiB() - peakBefore, 64 * 1024);
            // Shows that the transfer was cut off. The limit is well above the bound because the
            // server can send more than the updater has read, into buffers on the way.
            EXPECT_LT(server.bytesSent(), 32 * kMaxFeedBytes);
            // A check that failed on size leaves no date, so it does not count as a check made.
            EXPECT_EQ(f.updater.lastUpdateCheckDate().has_value(), c.read);
            if (c.read) {
                ASSERT_EQ(notices.size(), 1);
                EXPECT_EQ(notices[0][0].toString(),
                          l10n::tr().updatesAvailable(QStringLiteral("Lumaret"), "9.9.9"));
            } else if (userInitiated) {
                ASSERT_EQ(notices.size(), 1);
                EXPECT_EQ(notices[0][0].toString(), l10n::tr().updatesTooLarge());
            } else {
                EXPECT_EQ(notices.size(), 0);
            }
        }
    }
}

TEST(Updater, FeedDocument)
{
    QString url;
    // The version is the return value and the download address goes out through the pointer. Parts
    // compare as numbers: 10 is above 2 in the last place, although "1.9.10" sorts before "1.9.2"
    // as text.
    EXPECT_EQ(newerFeedVersion(R"({"version": "1.9.10", "url": "https://x/y"})", "1.9.2", &url),
              QStringLiteral("1.9.10"));
    EXPECT_EQ(url, QStringLiteral("https://x/y"));
    // "2" has fewer parts than "1.9.2" and is still newer. The address left by the previous call
    // must be cleared, not kept, when the new one is refused.
    EXPECT_EQ(newerFeedVersion(R"({"version": "2", "url": "http://x/y"})", "1.9.2", &url),
              QStringLiteral("2"));
    EXPECT_TRUE(url.isEmpty()) << "a plain-http download address is not passed on";
    // An equal version gives an empty result. That is a normal outcome, unlike the malformed
    // documents below, which throw.
    EXPECT_TRUE(newerFeedVersion(R"({"version": "1.9.2"})", "1.9.2", &url).isEmpty());
    const QByteArray deep = QByteArray(100, '[') + QByteArray(100, ']');
    // In turn: a root that is not an object, two versions that are not plain dotted numbers, text
    // that is not JSON, and a version that is a number instead of a string. The last two carry a
    // valid version "2", so they must be refused for the rest of the document: a 42-digit number
    // and arrays nested 100 deep.
    const QByteArray bad[] = {
        "[]", R"({"version": "soon"})", R"({"version": "1.9.3beta"})", "<", R"({"version": 2})",
        R"({"version": "2", "n": 1)" + QByteArray(41, '0') + "}",
        R"({"version": "2", "x": )" + deep + "}",
    };
    for (const QByteArray &document : bad)
        EXPECT_THROW(newerFeedVersion(document, "1.9.2", &url), std::runtime_error)
            << document.left(60).toStdString();
}

}  // namespace
}  // namespace lumaret
