/*
 * Checks how voice recordings are vetted and how their conversion is bounded, with literal JSON
 * and hand-built values as input. parseAudioProbe turns JSON into an AudioProbe, isVoiceRecording
 * judges such a probe against an entry from voiceFormats, and the wav functions derive time and
 * size caps from the same struct. The tests share no state, so their order does not matter.
 */
#include "services/media/voice_audio.h"

#include <gtest/gtest.h>

namespace lumaret {
namespace {

TEST(VoiceAudio, ProbeAnswersAreReadFromTheFirstAudioStream)
{
    const QByteArray video = R"({"streams":[{"codec_type":"video","codec_name":"h264"},
        {"codec_type":"audio","codec_name":"aac","channels":1,"sample_rate":"24000",
         "duration":"3.5"}],"format":{"duration":"4.25"}})";
    // The video stream comes first, so reading streams[0] blindly would yield h264. The
    // container's 4.25 also has to win over the stream's 3.5.
    const auto probe = parseAudioProbe(video);
    ASSERT_TRUE(probe.has_value());
    EXPECT_EQ(probe->codec, "aac");
    EXPECT_EQ(probe->channels, 1);
    EXPECT_EQ(probe->sampleRate, 24000);
    EXPECT_EQ(probe->duration, 4.25) << "the container's length first";

    const auto streamOnly = parseAudioProbe(R"({"streams":[{"codec_type":"audio","codec_name":
        "opus","channels":2,"sample_rate":"48000","duration":"7.0"}],"format":{}})");
    ASSERT_TRUE(streamOnly.has_value());
    EXPECT_EQ(streamOnly->duration, 7.0);
    // Neither "N/A" nor a negative length counts as a duration, yet the probe itself still
    // succeeds.
    const auto unsaid = parseAudioProbe(R"({"streams":[{"codec_type":"audio","codec_name":"amr_nb",
        "channels":1,"sample_rate":"8000","duration":"N/A"}],"format":{"duration":"-1"}})");
    ASSERT_TRUE(unsaid.has_value());
    EXPECT_FALSE(unsaid->duration.has_value());

    EXPECT_FALSE(parseAudioProbe(R"({"streams":[{"codec_type":"video"}]})").has_value());
    EXPECT_FALSE(parseAudioProbe("not json").has_value());
    EXPECT_FALSE(parseAudioProbe("").has_value());

    // What a crafted file could make the probe print: no answer, or counts that pass no check.
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    EXPECT_FALSE(parseAudioProbe(deep).has_value());
    EXPECT_FALSE(parseAudioProbe(R"({"streams":[{"codec_type":"audio","channels":)" +
                                 QByteArray(41, '9') + "}]}")
                     .has_value());
    // Oversized numbers are clamped, not rejected: 1e300 becomes 1000000 and -5e300 becomes 0. A
    // format that is an array simply supplies no duration.
    const auto huge = parseAudioProbe(R"({"streams":[{"codec_type":"audio","codec_name":"aac",
        "channels":1e300,"sample_rate":-5e300}],"format":[]})");
    ASSERT_TRUE(huge.has_value());
    EXPECT_EQ(huge->channels, 1000000);
    EXPECT_EQ(huge->sampleRate, 0);
    EXPECT_FALSE(huge->duration.has_value());
}

TEST(VoiceAudio, OnlyVoiceLikeRecordingsOfTheNamedFormatPass)
{
    // value(0) gives a default-constructed entry when the list is empty, so the assertion stops
    // the test before the cases run against a blank format.
    const VoiceFormat ogg = voiceFormats(QStringLiteral("opus")).value(0);
    ASSERT_EQ(ogg.demuxer, "ogg");
    struct Case {
        const char *name;
        AudioProbe probe;
        bool voice;
    };
    // Probe fields are positional: codec, channels, sample rate, duration. 1800 seconds passes and
    // 10800 fails; an unknown length passes because the conversion has its own cap.
    const Case cases[] = {
        {"mono Opus", {"opus", 1, 48000, 12.0}, true},
        {"stereo, length unsaid", {"opus", 2, 48000, std::nullopt}, true},
        {"thirty minutes", {"opus", 1, 16000, 30 * 60.0}, true},
        {"another codec in the container", {"flac", 1, 48000, 12.0}, false},
        {"eight channels", {"opus", 8, 48000, 12.0}, false},
        {"192 kHz", {"opus", 1, 192000, 12.0}, false},
        {"below telephone rate", {"opus", 1, 4000, 12.0}, false},
        {"hours long", {"opus", 1, 48000, 3 * 3600.0}, false},
        {"no channels said", {"opus", 0, 48000, 12.0}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isVoiceRecording(c.probe, ogg), c.voice);
    }
    EXPECT_TRUE(voiceFormats(QStringLiteral("mp3")).isEmpty());
    EXPECT_EQ(voiceFormats(QStringLiteral("caf")).value(0).demuxer, "caf");
    EXPECT_EQ(voiceFormats(QStringLiteral("amr")).value(0).demuxer, "amr");
    EXPECT_EQ(voiceFormats(QStringLiteral("m4a")).value(0).demuxer, "mov");
}

TEST(VoiceAudio, TheConversionIsCappedInLengthAndSize)
{
    const AudioProbe minute{"aac", 1, 16000, 60.0};
    EXPECT_EQ(wavSecondsLimit(minute), 62.0);
    // 60 seconds plus 2 of slack, at 16000 samples of 2 bytes, plus 4096: 1988096 bytes.
    EXPECT_EQ(wavByteLimit(minute), 62 * 16000 * 2 + 4096);
    const AudioProbe unsaid{"opus", 2, 48000, std::nullopt};
    EXPECT_EQ(wavSecondsLimit(unsaid), kMaxVoiceSeconds);
    // Here a frame takes 4 bytes, two channels of 2 bytes each.
    EXPECT_EQ(wavByteLimit(unsaid), qint64(kMaxVoiceSeconds) * 48000 * 4 + 4096);

    const QStringList args = wavArguments(QStringLiteral("caf"), minute, QStringLiteral("/c/in"),
                                          QStringLiteral("/c/out.part"));
    // A missing option gives index -1, so this returns the first argument, not an empty string.
    auto after = [&](const char *option) { return args.value(args.indexOf(option) + 1); };
    EXPECT_EQ(after("-f"), "caf") << "the container is named before the input";
    // ffmpeg applies options to the next file named, so only an -f ahead of -i selects the input
    // demuxer.
    EXPECT_LT(args.indexOf("-f"), args.indexOf("-i"));
    EXPECT_EQ(after("-i"), "file:/c/in");
    EXPECT_EQ(after("-t"), "62.000");
    EXPECT_EQ(after("-fs"), QString::number(62 * 16000 * 2 + 4096));
    EXPECT_EQ(after("-ac"), "1");
    EXPECT_EQ(after("-c:a"), "pcm_s16le");
    EXPECT_EQ(args.last(), "file:/c/out.part");
}

}  // namespace
}  // namespace lumaret
