#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumaret {

// Voice messages as phones record them (CAF, AMR, M4A/AAC, Opus/Ogg), made into 16-bit PCM WAV
// that any installed player opens. The conversion is bounded before it starts: the container is
// named from the extension (ffmpeg never guesses it from the content), the recording is probed
// first and refused unless it looks like a voice message, and the output is capped in length and
// size. Pure functions over texts; the tool runs are MediaFiles'. Never throw.

// What ffprobe says of a recording's first audio stream.
struct AudioProbe {
    QString codec;
    int channels = 0;
    int sampleRate = 0;
    std::optional<double> duration;  // seconds; none when the container does not say
};

// The container an extension names and the codecs a voice message in it may hold.
struct VoiceFormat {
    QString demuxer;
    QStringList codecs;
};

constexpr int kMaxVoiceChannels = 2;
constexpr int kMinVoiceRate = 8000;
constexpr int kMaxVoiceRate = 48000;
// Voice messages last minutes; a recording said to last longer is refused, and a conversion
// never writes more than this.
constexpr double kMaxVoiceSeconds = 30 * 60;

// The containers to try, in order, for a voice-message extension (lower case); empty for an
// extension the player is given as it is.
QList<VoiceFormat> voiceFormats(const QString &ext);

// ffprobe's arguments for src read as demuxer (empty: as ffprobe recognises it).
QStringList probeArguments(const QString &demuxer, const QString &src);
// The first audio stream of ffprobe's JSON answer; none when it has no audio stream or is not
// such an answer.
std::optional<AudioProbe> parseAudioProbe(const QByteArray &json);
// Whether the probe shows a voice message of that format: one of its codecs, one or two
// channels, 8 to 48 kHz, at most kMaxVoiceSeconds (or no length said).
bool isVoiceRecording(const AudioProbe &probe, const VoiceFormat &format);

// The longest the WAV of a probed recording may last, and its largest size in bytes.
double wavSecondsLimit(const AudioProbe &probe);
qint64 wavByteLimit(const AudioProbe &probe);
// ffmpeg's arguments that write src, read as demuxer, as WAV into part, within those limits.
QStringList wavArguments(const QString &demuxer, const AudioProbe &probe, const QString &src,
                         const QString &part);

}  // namespace lumaret
