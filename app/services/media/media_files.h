#pragma once

#include <QFuture>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QThreadPool;

namespace lumaret {

class ProcessRunner;

// A voice message that cannot be made playable: not the recording its extension names, not a
// voice message (too many channels, an odd rate, hours long), or the converter failed.
class UnplayableAudio final : public std::runtime_error {
public:
    UnplayableAudio() : std::runtime_error("unplayable audio") {}
};

// What the media cache runs on. The defaults are the real ones; tests give their own.
struct MediaSetup {
    // The cache folder; empty: "quorvin_media" inside the private temporary folder.
    QString dir;
    QString convert = QStringLiteral("/usr/bin/convert");
    QString ffmpeg = QStringLiteral("/usr/bin/ffmpeg");
    QString ffprobe = QStringLiteral("/usr/bin/ffprobe");
    // Runs the converters on the media workers; none: the system's.
    std::shared_ptr<const ProcessRunner> runner;
    // Opens a file with the desktop's default application; false when nothing took it.
    std::function<bool(const QUrl &url)> openUrl;
};

// Turns the attachments and photos of a backup into files the screens can use: small JPEG
// thumbnails for grids, JPEG previews for bubbles and the viewer, copies that carry their
// extension, and audio the player can open. Every source goes through BackupCrypto::materialize
// first, so an encrypted backup's file is decrypted on demand.
//
// Each derived file is cached on disk under the source's base name plus a short hash of its path,
// size and modification time (a decrypted copy: of its path alone, as copies are made anew each
// run), written under a temporary name and moved into place; later runs reuse it. Requests are
// remembered per path for the whole run: asking again for a path waits for the first request,
// success or failure; every caller gets a future of its own (one that has finished already once
// the answer is known, whose continuations then run at once in the caller). Thumbnails convert at most four at once, the newest waiting request
// first. The converters are ImageMagick (always with an explicit input coder taken from the
// extension, an extension it cannot name is not converted, and explicit resource limits) and
// ffmpeg (the container named from the extension, output and time bounded), run with argument
// lists on media workers; a run past its time limit is killed.
//
// Static members only; call on the UI thread. Futures finish on the UI thread.
class MediaFiles final {
public:
    MediaFiles() = delete;

    // Replaces what the cache runs on and forgets every remembered request. For start-up and
    // tests; not while requests run.
    static void configure(MediaSetup setup);
    static QString dir();

    // A JPEG of at most 360 pixels on its longer side, or none. An empty path gives none.
    static QFuture<std::optional<QString>> thumbnail(const QString &path, const QString &ext);
    // The source itself for an image the interface draws, else a JPEG of at most 1200 pixels;
    // none when it cannot be made.
    static QFuture<std::optional<QString>> displayable(const QString &path, const QString &ext);
    // Likewise with at most 2400 pixels, for the photo viewer.
    static QFuture<std::optional<QString>> large(const QString &path, const QString &ext);
    // A file the audio player opens: voice messages (CAF, AMR, M4A/AAC, Opus/Ogg, see
    // voiceFormats) as 16-bit PCM WAV, whatever the installed player's plug-ins; anything else
    // as a copy with its extension. Fails with UnplayableAudio when a voice message is refused
    // or its conversion fails, with FileSystemError when the copy cannot be made.
    static QFuture<QString> playable(const QString &path, const QString &ext);
    // The length in seconds of an audio attachment, read from its header by a bounded probe;
    // none when it cannot be told. Remembered per path like the other requests.
    static QFuture<std::optional<double>> audioLength(const QString &path, const QString &ext);
    // A copy of the source that carries its extension (the same file when one exists already).
    // Not remembered. Fails with FileSystemError when the copy cannot be made.
    static QFuture<QString> withExt(const QString &path, const QString &ext);
    // Opens the copy with its extension in the desktop's default application, only for the
    // document and media types isOpenableAttachment allows and whose content is of that type:
    // the future gives false, and nothing is copied or opened, for anything else (the caller
    // offers to save it instead). Fails when the copy cannot be made; whether an application
    // took it is not known.
    static QFuture<bool> open(const QString &path, const QString &ext);
    // Whether open would hand the file to the desktop: its extension is one of those types and
    // its content is of that type (false when it cannot be read). Remembered per path like the
    // other requests; never fails.
    static QFuture<bool> openable(const QString &path, const QString &ext);
    // The answer of openable for a path once it has arrived, so that a tile built again shows it
    // at once; none before.
    static std::optional<bool> knownOpenable(const QString &path);

    // A function called on the media worker after a source file was checked and before anything
    // reads it, with its path; null for none. Tests change the file system there; set it while no
    // request runs.
    static void setSourceProbe(void (*probe)(const QString &path));

    // Thumbnail conversions holding a slot now, and requests waiting for one (for tests).
    static int activeThumbnails();
    static int waitingThumbnails();

    static bool isVideoExtension(const QString &ext);
    static bool isDrawableExtension(const QString &ext);
    // ImageMagick's coder for an image extension ("heic" for "heif"); empty when there is none.
    static QString imageCoder(const QString &ext);
};

}  // namespace lumaret
