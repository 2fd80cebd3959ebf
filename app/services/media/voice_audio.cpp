#include "voice_audio.h"

#include "services/base/bounded_json.h"

#include <cmath>

namespace lumaret {

namespace {

// A path handed to ffmpeg as a plain file: no protocol or device named by the path itself.
QString fileUrl(const QString &path) { return QStringLiteral("file:") + path; }

// ffprobe gives numbers as texts ("44100", "2.000000") or as numbers, depending on the field.
std::optional<double> jsonNumber(const nlohmann::ordered_json &object, const char *member)
{
    if (!object.is_object())
        return std::nullopt;
    const auto found = object.find(member);
    if (found == object.end())
        return std::nullopt;
    if (found->is_number())
        return found->get<double>();
    if (!found->is_string())
        return std::nullopt;
    bool ok = false;
    const double n = QString::fromStdString(found->get<std::string>()).toDouble(&ok);
    return ok && std::isfinite(n) ? std::optional<double>(n) : std::nullopt;
}

QString jsonText(const nlohmann::ordered_json &object, const char *member)
{
    if (!object.is_object())
        return {};
    const auto found = object.find(member);
    return found != object.end() && found->is_string()
               ? QString::fromStdString(found->get<std::string>())
               : QString();
}

constexpr int kWavHeaderSlack = 4096;
// Decoders may pad a recording by a few frames beyond the length its container says.
constexpr double kLengthSlack = 2;

}  // namespace

QList<VoiceFormat> voiceFormats(const QString &ext)
{
    const QStringList mp4Codecs{QStringLiteral("aac"), QStringLiteral("alac"), QStringLiteral("mp3"),
                                QStringLiteral("opus")};
    if (ext == u"caf") {
        return {{QStringLiteral("caf"),
                 {QStringLiteral("aac"), QStringLiteral("opus"), QStringLiteral("alac"),
                  QStringLiteral("amr_nb"), QStringLiteral("amr_wb"), QStringLiteral("ilbc"),
                  QStringLiteral("pcm_s16le"), QStringLiteral("pcm_s16be"), QStringLiteral("pcm_s24le"),
                  QStringLiteral("pcm_s24be"), QStringLiteral("pcm_f32le"), QStringLiteral("pcm_f32be"),
                  QStringLiteral("pcm_alaw"), QStringLiteral("pcm_mulaw")}}};
    }
    if (ext == u"amr")
        return {{QStringLiteral("amr"), {QStringLiteral("amr_nb"), QStringLiteral("amr_wb")}}};
    if (ext == u"m4a")
        return {{QStringLiteral("mov"), mp4Codecs}};
    // An ".aac" file is an MPEG-4 file on some phones, a raw AAC stream on others. The MPEG-4
    // reader is tried first: it refuses a raw stream outright, while the raw reader would find
    // stray frame headers inside an MPEG-4 file.
    if (ext == u"aac")
        return {{QStringLiteral("mov"), mp4Codecs}, {QStringLiteral("aac"), {QStringLiteral("aac")}}};
    if (ext == u"opus" || ext == u"ogg")
        return {{QStringLiteral("ogg"), {QStringLiteral("opus"), QStringLiteral("vorbis")}}};
    return {};
}

QStringList probeArguments(const QString &demuxer, const QString &src)
{
    QStringList args{QStringLiteral("-v"), QStringLiteral("error"),
                     QStringLiteral("-probesize"), QStringLiteral("1000000"),
                     QStringLiteral("-analyzeduration"), QStringLiteral("5000000")};
    if (!demuxer.isEmpty())
        args << QStringLiteral("-f") << demuxer;
    args << QStringLiteral("-show_entries")
         << QStringLiteral("stream=codec_type,codec_name,channels,sample_rate,duration:"
                           "format=duration")
         << QStringLiteral("-of") << QStringLiteral("json") << QStringLiteral("-i") << fileUrl(src);
    return args;
}

std::optional<AudioProbe> parseAudioProbe(const QByteArray &json)
{
    // ffprobe's output describes a file of the backup: read within the bounds of outside JSON.
    const nlohmann::ordered_json root =
        parseBoundedJson(json, nullptr, kMaxJsonDepth, JsonKeep{{"streams", "format"}});
    if (!root.is_object())
        return std::nullopt;
    const auto streams = root.find("streams");
    if (streams == root.end() || !streams->is_array())
        return std::nullopt;
    const auto format = root.find("format");
    for (const nlohmann::ordered_json &stream : *streams) {
        if (jsonText(stream, "codec_type") != u"audio")
            continue;
        AudioProbe probe;
        probe.codec = jsonText(stream, "codec_name");
        // Clamped before the cast: a number past int's range would be no count at all.
        probe.channels = int(qBound(0.0, jsonNumber(stream, "channels").value_or(0), 1e6));
        probe.sampleRate = int(qBound(0.0, jsonNumber(stream, "sample_rate").value_or(0), 1e9));
        if (format != root.end())
            probe.duration = jsonNumber(*format, "duration");
        if (!probe.duration)
            probe.duration = jsonNumber(stream, "duration");
        if (probe.duration && *probe.duration < 0)
            probe.duration.reset();
        return probe;
    }
    return std::nullopt;
}

bool isVoiceRecording(const AudioProbe &probe, const VoiceFormat &format)
{
    return format.codecs.contains(probe.codec) && probe.channels >= 1 &&
           probe.channels <= kMaxVoiceChannels && probe.sampleRate >= kMinVoiceRate &&
           probe.sampleRate <= kMaxVoiceRate && probe.duration.value_or(0) <= kMaxVoiceSeconds;
}

double wavSecondsLimit(const AudioProbe &probe)
{
    return probe.duration ? qMin(*probe.duration + kLengthSlack, kMaxVoiceSeconds) : kMaxVoiceSeconds;
}

qint64 wavByteLimit(const AudioProbe &probe)
{
    const qint64 bytesPerSecond = qint64(qBound(kMinVoiceRate, probe.sampleRate, kMaxVoiceRate)) *
                                  qBound(1, probe.channels, kMaxVoiceChannels) * 2;
    return qint64(std::ceil(wavSecondsLimit(probe))) * bytesPerSecond + kWavHeaderSlack;
}

QStringList wavArguments(const QString &demuxer, const AudioProbe &probe, const QString &src,
                         const QString &part)
{
    return {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
            QStringLiteral("-y"), QStringLiteral("-f"), demuxer, QStringLiteral("-i"), fileUrl(src),
            QStringLiteral("-map"), QStringLiteral("0:a:0"), QStringLiteral("-vn"),
            QStringLiteral("-sn"), QStringLiteral("-dn"),
            QStringLiteral("-ac"), QString::number(probe.channels),
            QStringLiteral("-ar"), QString::number(probe.sampleRate),
            QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"),
            QStringLiteral("-t"), QString::number(wavSecondsLimit(probe), 'f', 3),
            QStringLiteral("-fs"), QString::number(wavByteLimit(probe)),
            QStringLiteral("-f"), QStringLiteral("wav"), fileUrl(part)};
}

}  // namespace lumaret
