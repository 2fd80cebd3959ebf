#include "l10n/app_localizations.h"
#include "services/base/method_channel.h"
#include "services/media/audio_player.h"
#include "services/media/media_files.h"

#include <QPromise>
#include <QTest>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <algorithm>

namespace lumaret {
namespace {

// The runner's player as a script: records each call and answers "play" and "state" as told.
class AudioControllerTest : public ::testing::Test {
protected:
    AudioControllerTest()
    {
        // The expected texts, such as Can't play, are English, so the language is set whatever the
        // machine uses. previous is looked up from the active locale name, which must happen
        // before the switch.
        english = lookupAppLocalizations(QStringLiteral("en"));
        previous = lookupAppLocalizations(l10n::tr().localeName);
        l10n::setTr(*english);
        registry.setHandler(QString::fromLatin1(AudioController::kChannel),
                            [this](const MethodCall &call, const MethodResult &result) {
                                // Recorded before it is answered, so a call that gets an error is
                                // in the list too.
                                calls.append(call.method + describe(call.arguments));
                                answer(call.method, result);
                            });
    }
    ~AudioControllerTest() override { l10n::setTr(*previous); }

    // Gives the text after the method name in calls. A whole position prints without decimals, so
    // a seek to 4.0 is recorded as "seek 4".
    static QString describe(const QVariant &arguments)
    {
        const QVariantMap map = arguments.toMap();
        if (map.contains(QStringLiteral("path")))
            return u' ' + map.value(QStringLiteral("path")).toString();
        if (map.contains(QStringLiteral("position")))
            return u' ' + QString::number(map.value(QStringLiteral("position")).toDouble());
        return {};
    }

    void answer(const QString &method, const MethodResult &result)
    {
        if (method == u"play") {
            if (playError)
                result.error(QStringLiteral("play"), *playError);
            else
                result.success(12.5);
            if (!playError)
                playing = true;
        } else if (method == u"pause" || method == u"stop") {
            playing = false;
            result.success();
        } else if (method == u"resume") {
            playing = true;
            result.success();
        } else if (method == u"state") {
            result.success(QVariantMap{{QStringLiteral("playing"), playing},
                                       {QStringLiteral("position"), position},
                                       {QStringLiteral("duration"), 12.5}});
        } else {
            result.success();
        }
    }

    void toggle(const QString &path)
    {
        QFuture<void> done = controller.toggle(path, QStringLiteral("opus"));
        // The wait runs the event loop, which the answers need. A failed ASSERT leaves this helper
        // but not the test that called it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, 5000));
        // Let the first state answer arrive.
        QTest::qWait(20);
    }

    std::unique_ptr<AppLocalizations> english;
    std::unique_ptr<AppLocalizations> previous;
    // Declared before the controller, which takes its address when it is built, and so also
    // destroyed after it.
    ChannelRegistry registry;
    QStringList calls;
    bool playing = false;
    double position = 0;
    std::optional<QString> playError;
    // The resolver's result is ready at once and its name holds both arguments: /b/voice1 with
    // opus gives /b/voice1.opus.wav, which the tests look for in the play call.
    AudioController controller{&registry, [](const QString &path, const QString &ext) {
                                   return QtFuture::makeReadyFuture(path + u'.' + ext + ".wav");
                               }};
};

TEST_F(AudioControllerTest, ToggleStartsPausesResumesAndSwitchesTracks)
{
    toggle(QStringLiteral("/b/voice1"));
    // Just the first two calls are compared, since polling may already have added more state
    // calls.
    EXPECT_EQ(calls.mid(0, 2), (QStringList{"play /b/voice1.opus.wav", "state"}));
    EXPECT_TRUE(controller.isCurrent(QStringLiteral("/b/voice1")));
    EXPECT_TRUE(controller.playing());
    EXPECT_DOUBLE_EQ(controller.duration(), 12.5);
    EXPECT_TRUE(controller.polling());

    // The controller is told nothing here; it can learn the new position from the next polled
    // state alone.
    position = 3;
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.position() == 3; }, 2000));

    calls.clear();
    toggle(QStringLiteral("/b/voice1"));
    EXPECT_EQ(calls.first(), "pause");
    EXPECT_FALSE(controller.playing());
    EXPECT_FALSE(controller.polling());

    calls.clear();
    toggle(QStringLiteral("/b/voice1"));
    EXPECT_EQ(calls.first(), "resume");
    EXPECT_TRUE(controller.playing());

    calls.clear();
    position = 0;
    toggle(QStringLiteral("/b/voice2"));
    // Another path while one is playing goes straight to play, with no pause or stop sent first.
    EXPECT_EQ(calls.first(), "play /b/voice2.opus.wav");
    EXPECT_TRUE(controller.isCurrent(QStringLiteral("/b/voice2")));
    EXPECT_DOUBLE_EQ(controller.position(), 0);

    controller.stop();
    EXPECT_FALSE(controller.current().has_value());
    EXPECT_FALSE(controller.polling());
}

TEST_F(AudioControllerTest, APlayErrorLeavesItsTextAndTheControllerIdle)
{
    for (const std::optional<QString> &message :
         {std::optional<QString>(QStringLiteral("format non pris en charge")), std::optional<QString>(QString())}) {
        playError = message;
        toggle(QStringLiteral("/b/voice1"));
        // An empty message from the player is replaced by the general text, so there is a reason
        // to show in both cases.
        EXPECT_EQ(controller.error(), message->isEmpty() ? QStringLiteral("Can't play") : *message);
        EXPECT_FALSE(controller.current().has_value());
        EXPECT_FALSE(controller.polling());
        EXPECT_TRUE(calls.contains(QStringLiteral("stop")));
    }
    // The next toggle clears the error.
    playError.reset();
    toggle(QStringLiteral("/b/voice1"));
    EXPECT_FALSE(controller.error().has_value());
}

TEST_F(AudioControllerTest, SeekNeedsACurrentTrack)
{
    // Without a current track the seek is dropped before it reaches the player; the short wait
    // gives a stray call time to show up.
    controller.seek(4);
    QTest::qWait(20);
    EXPECT_TRUE(calls.isEmpty());
    toggle(QStringLiteral("/b/voice1"));
    calls.clear();
    controller.seek(4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls.size() >= 2; }, 2000));
    EXPECT_EQ(calls.mid(0, 2), (QStringList{"seek 4", "state"}));
}

TEST_F(AudioControllerTest, NoPlayableFileFailsTheToggleWithoutAnyCall)
{
    AudioController failing(&registry, [](const QString &, const QString &) {
        return QtFuture::makeExceptionalFuture<QString>(
            std::make_exception_ptr(std::runtime_error("disk full")));
    });
    QFuture<void> done = failing.toggle(QStringLiteral("/b/voice1"), QStringLiteral("opus"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, 5000));
    // An error other than UnplayableAudio, here a full disk, travels out through the future to the
    // caller, and the player does not even get a stop.
    EXPECT_THROW(done.waitForFinished(), std::runtime_error);
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_FALSE(failing.current().has_value());
}

// A recording refused or not converted is a playback failure with its reason, like the
// player's own: the toggle itself succeeds, nothing reaches the player, the controller is idle.
TEST_F(AudioControllerTest, ARecordingThatCannotBeMadePlayableIsAPlaybackError)
{
    AudioController refusing(&registry, [](const QString &, const QString &) {
        return QtFuture::makeExceptionalFuture<QString>(std::make_exception_ptr(UnplayableAudio()));
    });
    QFuture<void> done = refusing.toggle(QStringLiteral("/b/voice1"), QStringLiteral("ogg"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, 5000));
    EXPECT_NO_THROW(done.waitForFinished());
    EXPECT_EQ(refusing.error(), QStringLiteral("this recording cannot be converted for playback"));
    EXPECT_FALSE(refusing.current().has_value());
    // Just play is ruled out, so another call, such as a stop, would not fail this test.
    EXPECT_FALSE(std::any_of(calls.begin(), calls.end(),
                             [](const QString &c) { return c.startsWith(u"play"); }));
}

}  // namespace
}  // namespace lumaret
