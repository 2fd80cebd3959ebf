/*
 * Drives AudioChannel by method name through a ChannelRegistry, with FakeTrack standing in for a
 * real player so that the test decides how loading, refusal and the end of a track turn out. Each
 * test builds an AudioFixture, whose factory hands new tracks to the channel and keeps guarded
 * pointers to them. The tests then compare the replies, the reported state and the current track.
 * Loading ends from the event loop, so a play call is answered only once that loop has run.
 */
#include "audio_channel.h"
#include "channel_call.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <limits>
#include <vector>

namespace lumaret {
namespace {

using test::callChannel;

// A player whose behaviour follows the file name: "missing" fails to load, "refused" loads but
// will not play, "slow" loads only when the test says so, "five" lasts 5 s, anything else 12 s.
class FakeTrack final : public AudioTrack {
public:
    void load(const QString &path) override
    {
        _path = path;
        _duration = path.contains(QLatin1String("five")) ? 5 : 12;
        // Queued, so the signal comes after load has returned, as with a player that loads in the
        // background. With this as context, the call is dropped if the track is deleted first.
        if (!path.contains(QLatin1String("slow")))
            QMetaObject::invokeMethod(this, [this] { completeLoad(); }, Qt::QueuedConnection);
    }
    void completeLoad()
    {
        if (_path.contains(QLatin1String("missing")))
            Q_EMIT failed(QStringLiteral("Resource not found."));
        else
            Q_EMIT loaded();
    }
    bool play() override
    {
        _playing = !_path.contains(QLatin1String("refused"));
        return _playing;
    }
    void pause() override { _playing = false; }
    void stop() override
    {
        _playing = false;
        stopped = true;
    }
    bool isPlaying() const override { return _playing; }
    double position() const override { return _position; }
    double duration() const override { return _duration; }
    void setPosition(double seconds) override { _position = seconds; }
    // Leaves the position at the end, 12 for most paths, so a state that then reports 0 shows that
    // the channel did the rewinding.
    void reachEnd()
    {
        _playing = false;
        _position = _duration;
        Q_EMIT finished();
    }

    // Never reset, so a test can still tell later that a replaced track was stopped.
    bool stopped = false;

private:
    QString _path;
    bool _playing = false;
    // Moves only through setPosition and reachEnd, not with time, which lets the tests compare
    // states exactly.
    double _position = 0;
    double _duration = 0;
};

const QString kAudioChannel = QStringLiteral("quorvin/audio");

QVariantMap pathArgs(const QVariant &path)
{
    return {{QStringLiteral("path"), path}};
}

// Compared as a whole map, so a missing or additional key in the channel's state fails the test
// too.
QVariantMap stateOf(bool playing, double position, double duration)
{
    return {{QStringLiteral("playing"), playing},
            {QStringLiteral("position"), position},
            {QStringLiteral("duration"), duration}};
}

// The order of the members matters: audio refers to the registry and its factory fills tracks, so
// both must be built before it and destroyed after it.
struct AudioFixture {
    ChannelRegistry registry;
    std::vector<QPointer<FakeTrack>> tracks;
    AudioChannel audio{registry, [this] {
                           // Ownership passes to the channel; the QPointer kept in tracks turns
                           // null once the channel deletes the track.
                           auto track = std::make_unique<FakeTrack>();
                           tracks.emplace_back(track.get());
                           return track;
                       }};

    MethodReply call(const QString &method, const QVariant &args = {})
    {
        const auto reply = callChannel(registry, kAudioChannel, method, args);
        EXPECT_TRUE(reply) << method.toStdString();
        // With no reply the expectation above has already failed; the error reply lets the caller
        // go on without reading an empty optional.
        return reply.value_or(MethodReply::error(QStringLiteral("no reply")));
    }
    MethodReply play(const QString &path)
    {
        return call(QStringLiteral("play"), pathArgs(path));
    }
    QVariantMap state() { return call(QStringLiteral("state")).value.toMap(); }
    // The cast holds because the factory creates nothing but FakeTracks; a null player stays null.
    FakeTrack *current() const { return static_cast<FakeTrack *>(audio.player()); }
};

TEST(AudioChannel, PlayWithoutTextPathIsArgsError)
{
    const std::pair<const char *, QVariant> cases[] = {
        {"no argument", QVariant()},
        {"a list", QVariantList{QStringLiteral("/a.wav")}},
        {"map without path", QVariantMap{{QStringLiteral("file"), QStringLiteral("/a.wav")}}},
        {"numeric path", pathArgs(42)},
    };
    for (const auto &[name, args] : cases) {
        SCOPED_TRACE(name);
        AudioFixture f;
        const MethodReply reply = f.call(QStringLiteral("play"), args);
        ASSERT_TRUE(reply.isError());
        EXPECT_EQ(reply.errorCode, QStringLiteral("args"));
        EXPECT_EQ(reply.errorMessage, QStringLiteral("path manquant"));
        // No track was created, so the path is checked before the factory is called.
        EXPECT_TRUE(f.tracks.empty());
    }
}

TEST(AudioChannel, FailedPlayLeavesNoPlayer)
{
    struct Case {
        const char *name;
        const char *path;
        const char *message;
    };
    // The first message comes from the track's failed signal, the second from the channel itself
    // when play() returns false.
    const Case cases[] = {
        {"cannot load", "/x/missing.wav", "Resource not found."},
        {"refuses to play", "/x/refused.wav", "format non pris en charge"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AudioFixture f;
        // A good track plays first, so the test also shows that a failed play does not leave the
        // previous track current.
        ASSERT_TRUE(f.play(QStringLiteral("/x/a.wav")).isSuccess());
        QPointer<FakeTrack> first = f.current();
        const MethodReply reply = f.play(QString::fromLatin1(c.path));
        ASSERT_TRUE(reply.isError());
        EXPECT_EQ(reply.errorCode, QStringLiteral("play"));
        EXPECT_EQ(reply.errorMessage, QString::fromUtf8(c.message));
        EXPECT_EQ(f.current(), nullptr);
        EXPECT_EQ(f.state(), stateOf(false, 0.0, 0.0));
        // The channel may delete the old track at once or later; if it is still alive, it must at
        // least be stopped.
        EXPECT_TRUE(first.isNull() || first->stopped);
    }
}

TEST(AudioChannel, SeekIsClampedToTheTrack)
{
    // Ordered comparisons with NaN are false, so a clamp built on them can let it through; the
    // channel has to answer 0.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *name;
        QVariant args;
        double expected;
    };
    const Case cases[] = {
        {"beyond the end", QVariantMap{{QStringLiteral("position"), 1000.0}}, 12},
        {"negative", QVariantMap{{QStringLiteral("position"), -3.0}}, 0},
        {"NaN", QVariantMap{{QStringLiteral("position"), nan}}, 0},
        {"inside", QVariantMap{{QStringLiteral("position"), 4.5}}, 4.5},
        {"integer", QVariantMap{{QStringLiteral("position"), qint64(3)}}, 3},
        {"text", QVariantMap{{QStringLiteral("position"), QStringLiteral("5")}}, 7},
        {"no position", QVariantMap{}, 7},
        {"not a map", 5.0, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AudioFixture f;
        f.play(QStringLiteral("/x/a.wav"));
        // Starting at 7 tells an ignored seek from one clamped to 0 or 12. The text "5" leaves 7,
        // so strings are not converted, while the integer 3 is accepted.
        f.current()->setPosition(7);
        const MethodReply reply = f.call(QStringLiteral("seek"), c.args);
        EXPECT_TRUE(reply.isSuccess());
        EXPECT_FALSE(reply.value.isValid());
        EXPECT_DOUBLE_EQ(f.current()->position(), c.expected);
    }
}

TEST(AudioChannel, WithoutPlayerCallsAnswerNullAndStateIsEmpty)
{
    AudioFixture f;
    for (const char *method : {"pause", "resume", "stop"}) {
        const MethodReply reply = f.call(QString::fromLatin1(method));
        EXPECT_TRUE(reply.isSuccess()) << method;
        EXPECT_FALSE(reply.value.isValid()) << method;
    }
    EXPECT_TRUE(f.call(QStringLiteral("seek"), QVariantMap{{QStringLiteral("position"), 3.0}})
                    .isSuccess());
    EXPECT_EQ(f.state(), stateOf(false, 0.0, 0.0));
    // An unknown method is told apart from a failed one: not implemented, rather than an error.
    EXPECT_EQ(f.call(QStringLiteral("volume")).kind, MethodReply::Kind::NotImplemented);
}

TEST(AudioChannel, EndOfTrackRewindsAndKeepsItForResume)
{
    AudioFixture f;
    const MethodReply reply = f.play(QStringLiteral("/x/a.wav"));
    ASSERT_TRUE(reply.isSuccess());
    EXPECT_EQ(reply.value, QVariant(12.0));
    EXPECT_EQ(f.state(), stateOf(true, 0.0, 12.0));
    f.call(QStringLiteral("pause"));
    EXPECT_EQ(f.state(), stateOf(false, 0.0, 12.0));
    f.call(QStringLiteral("resume"));
    f.current()->reachEnd();
    // Rewound from 12 to 0 with the duration still 12: the track is kept, which is what lets the
    // next resume play it again.
    EXPECT_EQ(f.state(), stateOf(false, 0.0, 12.0));
    f.call(QStringLiteral("resume"));
    EXPECT_EQ(f.state(), stateOf(true, 0.0, 12.0));
    f.call(QStringLiteral("stop"));
    // Unlike the end of the track, stop gives the player up, so the duration falls to 0 as well.
    EXPECT_EQ(f.state(), stateOf(false, 0.0, 0.0));
}

TEST(AudioChannel, SecondPlayStopsTheFirst)
{
    AudioFixture f;
    f.play(QStringLiteral("/x/a.wav"));
    QPointer<FakeTrack> first = f.current();
    const MethodReply reply = f.play(QStringLiteral("/x/five.wav"));
    EXPECT_EQ(reply.value, QVariant(5.0));
    EXPECT_TRUE(first.isNull() || first->stopped);
    EXPECT_EQ(f.state(), stateOf(true, 0.0, 5.0));
}

TEST(AudioChannel, PlaySupersededWhileLoadingAnswersNullNotAnError)
{
    AudioFixture f;
    std::optional<MethodReply> slowReply;
    QObject context;
    const MethodCall slow{QStringLiteral("play"), pathArgs(QStringLiteral("/x/slow.wav"))};
    // Goes to the registry directly because f.call waits for an answer, and a slow track gives
    // none until it is loaded or replaced.
    f.registry.invokeMethod(kAudioChannel, slow, &context, [&](const MethodReply &r) { slowReply = r; });
    // Once the factory has run, the first play is under way and the second call really does
    // interrupt it.
    ASSERT_TRUE(test::waitUntil([&] { return !f.tracks.empty(); }));
    EXPECT_FALSE(slowReply);

    const MethodReply second = f.play(QStringLiteral("/x/five.wav"));
    // Must stop the test on failure, since the optional is dereferenced next.
    ASSERT_TRUE(slowReply);
    EXPECT_TRUE(slowReply->isSuccess());
    // A success without a value tells the caller that another play took over; a completed play
    // carries the duration instead.
    EXPECT_FALSE(slowReply->value.isValid());
    EXPECT_EQ(second.value, QVariant(5.0));
    EXPECT_EQ(f.state(), stateOf(true, 0.0, 5.0));
}

}  // namespace
}  // namespace lumaret
