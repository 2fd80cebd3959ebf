/*
 * Runs AudioChannel on MediaPlayerTrack with real files, where the tests with fake tracks leave
 * the multimedia backend out. The fixture writes two short tones and a text file named as a sound
 * into a temporary directory, then calls the channel by method name. Playback advances on its own,
 * so the tests poll the state with waitUntil and allow 0.05 s of difference in durations.
 */
#include "audio_channel.h"
#include "channel_call.h"
#include "media_player_track.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QDataStream>
#include <QFile>

#include <cmath>

namespace lumaret {
namespace {

using test::waitUntil;

// A mono 16-bit PCM WAV file of a 440 Hz tone.
void writeWav(const QString &path, double seconds)
{
    constexpr quint32 kRate = 8000;
    const auto samples = static_cast<quint32>(kRate * seconds);
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    // Counts what follows this field: for 0.6 s, 4800 samples take 9600 bytes, so 9636 is written
    // in a file of 9644.
    out << quint32(36 + samples * 2);
    out.writeRawData("WAVEfmt ", 8);
    // Format chunk of 16 bytes: PCM, one channel, the rate, 16000 bytes a second, 2 bytes a frame,
    // 16 bits a sample.
    out << quint32(16) << quint16(1) << quint16(1) << kRate << quint32(kRate * 2) << quint16(2)
        << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(samples * 2);
    // A peak of 6000 stays well inside the 16-bit range.
    for (quint32 i = 0; i < samples; ++i)
        out << qint16(6000 * std::sin(2 * M_PI * 440 * i / kRate));
    QFile file(path);
    // ASSERT_TRUE needs a function returning void and leaves only this one: SetUp would still go
    // on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Real playback through QtMultimedia: with no sound card the backend plays into a silent sink.
class AudioPlayback : public testing::Test {
protected:
    void SetUp() override
    {
        writeWav(dir.path(QStringLiteral("short.wav")), 0.6);
        writeWav(dir.path(QStringLiteral("long.wav")), 1.0);
        // The file exists and has a sound's name, so playing it fails on its content, unlike
        // absent.wav. It is flushed to disk when text goes out of scope.
        QFile text(dir.path(QStringLiteral("notes.wav")));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("these are words, not sound\n");
    }

    MethodReply call(const QString &method, const QVariant &args = {})
    {
        const auto reply =
            test::callChannel(registry, QStringLiteral("quorvin/audio"), method, args, 10000);
        EXPECT_TRUE(reply) << method.toStdString();
        return reply.value_or(MethodReply::error(QStringLiteral("no reply")));
    }
    MethodReply play(const QString &name)
    {
        return call(QStringLiteral("play"), QVariantMap{{QStringLiteral("path"), dir.path(name)}});
    }
    QVariantMap state() { return call(QStringLiteral("state")).value.toMap(); }
    bool playing() { return state().value(QStringLiteral("playing")).toBool(); }
    double position() { return state().value(QStringLiteral("position")).toDouble(); }
    double duration() { return state().value(QStringLiteral("duration")).toDouble(); }
    // Ended: stopped and rewound to the start.
    bool rewoundAtEnd() { return !playing() && position() == 0.0; }

    test::TempDir dir;
    ChannelRegistry registry;
    // Declared after registry, which it refers to, so it is destroyed first.
    AudioChannel audio{registry, [] { return std::make_unique<MediaPlayerTrack>(); }};
};

TEST_F(AudioPlayback, PlaysSeeksEndsAndReplaces)
{
    const MethodReply first = play(QStringLiteral("short.wav"));
    ASSERT_TRUE(first.isSuccess()) << first.errorMessage.toStdString();
    EXPECT_NEAR(first.value.toDouble(), 0.6, 0.05);
    EXPECT_TRUE(playing());
    EXPECT_NEAR(duration(), 0.6, 0.05);

    // Beyond the end: the track ends at once, rewinds and stays current.
    EXPECT_TRUE(call(QStringLiteral("seek"), QVariantMap{{QStringLiteral("position"), 1000.0}})
                    .isSuccess());
    ASSERT_TRUE(waitUntil([&] { return rewoundAtEnd(); }));
    EXPECT_NEAR(duration(), 0.6, 0.05);

    call(QStringLiteral("resume"));
    // Waits for the position as well, since playing may be reported before any sound has advanced.
    // That it plays again shows the track survived its end.
    ASSERT_TRUE(waitUntil([&] { return playing() && position() > 0.0; }));

    // Called while the first track is still playing, so this replaces a live player.
    const MethodReply second = play(QStringLiteral("long.wav"));
    ASSERT_TRUE(second.isSuccess()) << second.errorMessage.toStdString();
    EXPECT_NEAR(second.value.toDouble(), 1.0, 0.05);
    EXPECT_NEAR(duration(), 1.0, 0.05);
    // Played to its natural end.
    ASSERT_TRUE(waitUntil([&] { return rewoundAtEnd(); }));
    EXPECT_NEAR(duration(), 1.0, 0.05);
}

TEST_F(AudioPlayback, UnplayableFilesAnswerPlayErrors)
{
    for (const char *name : {"absent.wav", "notes.wav"}) {
        SCOPED_TRACE(name);
        // Puts a working player in place on each round, so the checks below show that the failed
        // play removed it.
        ASSERT_TRUE(play(QStringLiteral("short.wav")).isSuccess());
        const MethodReply reply = play(QString::fromLatin1(name));
        ASSERT_TRUE(reply.isError());
        EXPECT_EQ(reply.errorCode, QStringLiteral("play"));
        EXPECT_FALSE(reply.errorMessage.isEmpty());
        EXPECT_EQ(audio.player(), nullptr);
        EXPECT_FALSE(playing());
        EXPECT_EQ(duration(), 0.0);
    }
}

}  // namespace
}  // namespace lumaret
