#include "l10n/app_localizations.h"
#include "channel_call.h"
#include "memory_settings.h"
#include "screens/home/settings.h"
#include "support/failing_preferences.h"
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

struct UpdaterFixture {
    test::ScopedLanguage english{QStringLiteral("en")};
    std::shared_ptr<QVariantMap> prefs = std::make_shared<QVariantMap>();
    Updater updater{std::make_unique<test::MemorySettings>(prefs)};
    ChannelRegistry registry;
    UpdaterChannel channel{registry, [this] { return &updater; }};

    MethodReply call(const QString &method, const QVariant &args = {})
    {
        const auto reply = callChannel(registry, kChannel, method, args);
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
    const Case cases[] = {
        {"true", true, true},
        {"false", false, false},
        {"none", QVariant(), true},
        {"text false", QStringLiteral("false"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UpdaterFixture f;
        f.updater.setAutomaticallyChecksForUpdates(!c.expected);
        f.updater.setAutomaticallyDownloadsUpdates(!c.expected);
        const MethodReply reply = f.call(QStringLiteral("setAuto"), c.argument);
        EXPECT_TRUE(reply.isSuccess());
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
    EXPECT_TRUE(state->saved.isEmpty());
    EXPECT_TRUE(state->unsaved);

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
    EXPECT_EQ(f.call(QStringLiteral("install")).kind, MethodReply::Kind::NotImplemented);
}

TEST(UpdaterChannel, WithoutUpdaterEveryMethodIsUnavailable)
{
    ChannelRegistry registry;
    UpdaterChannel channel(registry, [] { return nullptr; });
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
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0][0].toString(), l10n::tr().updatesNoSource());
    EXPECT_FALSE(f.updater.lastUpdateCheckDate());
}

TEST(Updater, RefusesPlainHttpFeedsOutsideLoopback)
{
    UpdaterFixture f;
    f.prefs->insert(QStringLiteral("updates.feed"), QStringLiteral("http://updates.example.com/f"));
    QSignalSpy notices(&f.updater, &Updater::notice);
    f.updater.checkForUpdates();
    EXPECT_FALSE(f.updater.checkInProgress());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0][0].toString(), l10n::tr().updatesBadSource());
}

QString writeFeed(const test::TempDir &dir, const QByteArray &json)
{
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
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    EXPECT_TRUE(f.call(QStringLiteral("check")).isSuccess());
    ASSERT_TRUE(waitUntil([&] { return !f.updater.checkInProgress(); }));
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0][0].toString(),
              QStringLiteral("Lumaret 1.10.0 is available: https://example.com/get"));
    const MethodReply last = f.call(QStringLiteral("lastCheck"));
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
        EXPECT_EQ(f.updater.checkInProgress(), c.autoCheck);
        ASSERT_TRUE(waitUntil([&] { return !f.updater.checkInProgress(); }));
        EXPECT_EQ(notices.size(), c.notices);
        EXPECT_EQ(f.updater.lastUpdateCheckDate().has_value(), c.autoCheck);
    }
}

TEST(Updater, FeedDocument)
{
    QString url;
    EXPECT_EQ(newerFeedVersion(R"({"version": "1.9.10", "url": "https://x/y"})", "1.9.2", &url),
              QStringLiteral("1.9.10"));
    EXPECT_EQ(url, QStringLiteral("https://x/y"));
    EXPECT_EQ(newerFeedVersion(R"({"version": "2", "url": "http://x/y"})", "1.9.2", &url),
              QStringLiteral("2"));
    EXPECT_TRUE(url.isEmpty()) << "a plain-http download address is not passed on";
    EXPECT_TRUE(newerFeedVersion(R"({"version": "1.9.2"})", "1.9.2", &url).isEmpty());
    for (const char *bad : {"[]", "{\"version\": \"soon\"}", "{\"version\": \"1.9.3beta\"}", "<"})
        EXPECT_THROW(newerFeedVersion(bad, "1.9.2", &url), std::runtime_error) << bad;
}

}  // namespace
}  // namespace lumaret
