#include "media_files.h"

#include "services/backup/backup_crypto.h"
#include "services/backup/decrypted_cache.h"
#include "services/base/atomic_file.h"
#include "services/base/backup_files.h"
#include "services/base/file_names.h"
#include "services/base/fs_error.h"
#include "services/base/private_temp.h"
#include "services/base/regular_file.h"
#include "services/base/shared_future.h"
#include "services/device/process_runner.h"
#include "services/media/voice_audio.h"
#include "services/media/openable_files.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QThreadPool>

#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>

namespace lumaret {

namespace {

using MaybePath = std::optional<QString>;

// A source file checked and held open while it is converted. `path` names it (for the cache's
// names); `input` reaches the very file that was checked, through the descriptor this process
// holds, for this process and for the tools it starts: whatever takes the path's place after the
// check is never opened.
struct MediaSource {
    QString path;
    QString input;
};

constexpr int kThumbnailSlots = 4;
constexpr int kThumbnailSize = 360;
constexpr int kPreviewSize = 1200;
constexpr int kLargeSize = 2400;

// Every converter run is ended past its limit: a file that makes a tool spin is a failure, not a
// worker held for good.
constexpr std::chrono::seconds kImageTimeout{60};
constexpr std::chrono::seconds kFrameTimeout{60};
constexpr std::chrono::seconds kProbeTimeout{15};
constexpr std::chrono::seconds kAudioTimeout{120};
// One video frame is written as PNG at most this wide or high, and at most this large.
constexpr int kFrameSide = 1280;
constexpr qint64 kFrameBytes = 32 * 1024 * 1024;

struct State {
    MediaSetup setup;
    QHash<QString, SharedFuture<MaybePath>> thumbs;
    QHash<QString, SharedFuture<MaybePath>> displayable;
    QHash<QString, SharedFuture<MaybePath>> large;
    QHash<QString, SharedFuture<QString>> playable;
    QHash<QString, SharedFuture<std::optional<double>>> lengths;
    QHash<QString, SharedFuture<bool>> openable;
    QHash<QString, bool> openableKnown;
    std::deque<std::function<void()>> waiting;
    int active = 0;
};

State &state()
{
    static State s;
    return s;
}

// Conversions block on child processes: they get workers of their own, so that a screen full of
// thumbnails never holds up the report's filtering.
QThreadPool *mediaPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(6);
        return p;
    }();
    return pool;
}

QObject *uiContext() { return QCoreApplication::instance(); }

const ProcessRunner &runner(const MediaSetup &setup)
{
    static const SystemProcessRunner system;
    return setup.runner ? *setup.runner : system;
}

ProcessResult runProgram(const MediaSetup &setup, const QString &program,
                         const QStringList &arguments, std::chrono::milliseconds timeout)
{
    ProcessRequest request;
    request.program = program;
    request.arguments = arguments;
    request.environment = QProcessEnvironment::systemEnvironment();
    request.timeout = timeout;
    return runner(setup).run(request);
}

// Exit code of one converter run; -1 when it did not start or was killed at its time limit.
int runTool(const MediaSetup &setup, const QString &program, const QStringList &arguments,
            std::chrono::milliseconds timeout)
{
    return runProgram(setup, program, arguments, timeout).exitCode;
}

// The first audio stream of src read as demuxer (empty: as ffprobe recognises it).
std::optional<AudioProbe> probeAudio(const MediaSetup &setup, const QString &demuxer,
                                     const QString &src)
{
    const ProcessResult result =
        runProgram(setup, setup.ffprobe, probeArguments(demuxer, src), kProbeTimeout);
    if (result.exitCode != 0)
        return std::nullopt;
    return parseAudioProbe(result.standardOutput);
}

QString cacheDir(const MediaSetup &setup)
{
    if (!setup.dir.isEmpty())
        return setup.dir;
    return privateTempPath() + QStringLiteral("/quorvin_media");
}

// Where what is made from source goes. What is made from a decrypted copy is decrypted data too:
// it stays with the copies in this window's own cache and goes with them when the window ends.
// What is made from a file stored in clear is kept for later runs.
QString cacheDirFor(const MediaSetup &setup, const QString &source)
{
    if (setup.dir.isEmpty() && !DecryptedCache::relativePath(source).isEmpty())
        return DecryptedCache::path() + QStringLiteral("/media");
    return cacheDir(setup);
}

void ensureCacheFolder(const MediaSetup &setup, const QString &folder)
{
    const QString inDecryptedCache = DecryptedCache::relativePath(folder);
    if (!inDecryptedCache.isEmpty()) {
        // Made from the checked cache down, never through a link.
        DecryptedCache::openFolder(inDecryptedCache);
        return;
    }
    // The private folder is checked (owner, no link) before anything is made inside it.
    if (setup.dir.isEmpty())
        ensurePrivateTempDir();
    ensureFolder(folder, 0700);
}

// The source's base name and a short hash that tells apart sources with the same name (the same
// file id in two backups) and a source that changed since its file was derived.
QString cacheStem(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    QByteArray key = clean.toUtf8();
    const QFileInfo info(clean);
    if (!clean.startsWith(BackupCrypto::root() + u'/') && info.exists()) {
        key += '\0' + QByteArray::number(info.size()) + '\0' +
               QByteArray::number(info.lastModified().toMSecsSinceEpoch());
    }
    const QByteArray hash =
        QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(12);
    return pathSafeName(info.fileName()) + u'-' + QString::fromLatin1(hash);
}

// The first bytes of a file, for telling its kind; empty when it cannot be read or is not a
// regular file.
QByteArray readHead(const MediaSource &src)
{
    try {
        return readRegularFileHead(src.input, kSniffBytes, Links::Follow);
    } catch (const FileSystemError &) {
        return {};
    }
}

QString partName(const QString &target)
{
    return target + QStringLiteral(".part") +
           QString::number(QRandomGenerator::global()->generate64());
}

// Moves a finished file over its target; false (and the file gone) when that fails.
bool moveIntoPlace(const QString &part, const QString &target)
{
    QFile::setPermissions(part, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) == 0)
        return true;
    QFile::remove(part);
    return false;
}

// Runs a converter that writes `part`, then moves it to `out`; the converter's failure leaves
// nothing behind.
bool convertInto(const MediaSetup &setup, const QString &program, const QStringList &arguments,
                 const QString &part, const QString &out, std::chrono::milliseconds timeout)
{
    if (runTool(setup, program, arguments, timeout) != 0 || !QFileInfo::exists(part)) {
        QFile::remove(part);
        return false;
    }
    return moveIntoPlace(part, out);
}

QString copyWithExt(const MediaSetup &setup, const MediaSource &src, const QString &rawExt)
{
    const QString folder = cacheDirFor(setup, src.path);
    ensureCacheFolder(setup, folder);
    const QString ext = pathSafeName(rawExt);
    const QString dest =
        folder + u'/' + cacheStem(src.path) + (ext.isEmpty() ? QString() : u'.' + ext);
    if (isRegularFileNoFollow(dest))
        return dest;
    const QString part = partName(dest);
    try {
        copyToNewFile(src.input, part, 0600, Links::Follow);
    } catch (const FileSystemError &) {
        throw FileSystemError(QStringLiteral("copie impossible"), dest);
    }
    if (!moveIntoPlace(part, dest))
        throw FileSystemError(QStringLiteral("copie impossible"), dest);
    return dest;
}

// ImageMagick arguments that read src with the coder of ext (first frame only) and write a JPEG
// of at most `size` pixels on its longer side into part.
QStringList imageArguments(const QString &coder, const QString &src, int size,
                           std::optional<int> quality, const QString &part)
{
    const QString box = QStringLiteral("%1x%1>").arg(size);
    // Limits of our own rather than the system policy's alone: a picture from a backup may be
    // built to exhaust memory, disk or time.
    QStringList args{QStringLiteral("-limit"), QStringLiteral("memory"), QStringLiteral("256MiB"),
                     QStringLiteral("-limit"), QStringLiteral("map"), QStringLiteral("512MiB"),
                     QStringLiteral("-limit"), QStringLiteral("disk"), QStringLiteral("1GiB"),
                     QStringLiteral("-limit"), QStringLiteral("area"), QStringLiteral("128MP"),
                     QStringLiteral("-limit"), QStringLiteral("width"), QStringLiteral("32KP"),
                     QStringLiteral("-limit"), QStringLiteral("height"), QStringLiteral("32KP"),
                     QStringLiteral("-limit"), QStringLiteral("time"), QStringLiteral("60"),
                     coder + u':' + src + QStringLiteral("[0]"), QStringLiteral("-auto-orient"),
                     QStringLiteral("-resize"), box};
    if (quality)
        args << QStringLiteral("-quality") << QString::number(*quality);
    args << QStringLiteral("jpeg:") + part;
    return args;
}

MaybePath videoThumbnail(const MediaSetup &setup, const MediaSource &src, const QString &ext,
                         const QString &thumbs, const QString &out)
{
    const QString copy = copyWithExt(setup, src, ext);
    const QString png = thumbs + u'/' + QFileInfo(copy).fileName() + QStringLiteral(".png");
    // Every video extension names an MPEG-4/QuickTime file; one frame, scaled down, size-capped.
    const QStringList frame{QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                            QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("mov"),
                            QStringLiteral("-i"), QStringLiteral("file:") + copy,
                            QStringLiteral("-map"), QStringLiteral("0:v:0"),
                            QStringLiteral("-an"), QStringLiteral("-sn"), QStringLiteral("-dn"),
                            QStringLiteral("-frames:v"), QStringLiteral("1"),
                            QStringLiteral("-vf"),
                            QStringLiteral("scale='min(%1,iw)':'min(%1,ih)':"
                                           "force_original_aspect_ratio=decrease").arg(kFrameSide),
                            QStringLiteral("-fs"), QString::number(kFrameBytes),
                            QStringLiteral("-f"), QStringLiteral("image2"),
                            QStringLiteral("file:") + png};
    if (runTool(setup, setup.ffmpeg, frame, kFrameTimeout) != 0 || !QFileInfo::exists(png)) {
        QFile::remove(png);
        return std::nullopt;
    }
    const QString part = partName(out);
    const bool made = convertInto(setup, setup.convert,
                                  imageArguments(QStringLiteral("png"), png, kThumbnailSize, 70, part),
                                  part, out, kImageTimeout);
    QFile::remove(png);
    return made ? MaybePath(out) : std::nullopt;
}

MaybePath makeThumbnail(const MediaSetup &setup, const MediaSource &src, const QString &ext,
                        const QString &out)
{
    const QString thumbs = QFileInfo(out).path();
    ensureCacheFolder(setup, QFileInfo(thumbs).path());
    ensureCacheFolder(setup, thumbs);
    if (MediaFiles::isVideoExtension(ext))
        return videoThumbnail(setup, src, ext, thumbs, out);
    const QString coder = MediaFiles::imageCoder(ext);
    if (coder.isEmpty())
        return std::nullopt;
    const QString part = partName(out);
    if (!convertInto(setup, setup.convert,
                     imageArguments(coder, src.input, kThumbnailSize, 70, part), part, out,
                     kImageTimeout))
        return std::nullopt;
    return out;
}

MaybePath makePreview(const MediaSetup &setup, const MediaSource &src, const QString &ext, int size,
                      const QString &suffix)
{
    if (MediaFiles::isDrawableExtension(ext))
        return src.path;
    const QString coder = MediaFiles::imageCoder(ext);
    if (coder.isEmpty())
        return std::nullopt;
    const QString folder = cacheDirFor(setup, src.path);
    ensureCacheFolder(setup, folder);
    const QString out = folder + u'/' + cacheStem(src.path) + suffix;
    if (isRegularFileNoFollow(out))
        return out;
    const QString part = partName(out);
    if (!convertInto(setup, setup.convert, imageArguments(coder, src.input, size, std::nullopt, part),
                     part, out, kImageTimeout))
        return std::nullopt;
    return out;
}

// The probe of src as the first of formats that reads as audio at all, with that format.
std::optional<std::pair<AudioProbe, VoiceFormat>> probeVoice(const MediaSetup &setup,
                                                             const QList<VoiceFormat> &formats,
                                                             const MediaSource &src)
{
    for (const VoiceFormat &format : formats) {
        if (auto probe = probeAudio(setup, format.demuxer, src.input))
            return std::pair{*probe, format};
    }
    return std::nullopt;
}

QString makePlayable(const MediaSetup &setup, const MediaSource &src, const QString &ext)
{
    const QList<VoiceFormat> formats = voiceFormats(ext);
    if (formats.isEmpty())
        return copyWithExt(setup, src, ext);
    const QString folder = cacheDirFor(setup, src.path);
    ensureCacheFolder(setup, folder);
    const QString out = folder + u'/' + cacheStem(src.path) + QStringLiteral(".wav");
    if (isRegularFileNoFollow(out))
        return out;
    const auto found = probeVoice(setup, formats, src);
    if (!found || !isVoiceRecording(found->first, found->second))
        throw UnplayableAudio();
    const QString part = partName(out);
    if (!convertInto(setup, setup.ffmpeg, wavArguments(found->second.demuxer, found->first, src.input, part),
                     part, out, kAudioTimeout))
        throw UnplayableAudio();
    return out;
}

std::optional<double> probeLength(const MediaSetup &setup, const MediaSource &src, const QString &ext)
{
    QList<VoiceFormat> formats = voiceFormats(ext);
    if (formats.isEmpty())
        formats.append(VoiceFormat{});  // recognised by ffprobe, for the length alone
    const auto found = probeVoice(setup, formats, src);
    if (!found || !found->first.duration || *found->first.duration <= 0)
        return std::nullopt;
    return found->first.duration;
}

std::atomic<void (*)(const QString &)> mediaSourceProbe{nullptr};

// The name, for this process and the tools it starts, of descriptor fd of this process. A tool
// reaches the file through it only while this process holds the descriptor open.
QString descriptorInput(int fd)
{
    return QStringLiteral("/proc/%1/fd/%2").arg(QCoreApplication::applicationPid()).arg(fd);
}

// Runs work(source) on a media worker once the source is readable (decrypted when it must be).
template <typename T>
QFuture<T> afterMaterialize(const QString &path, std::function<T(const MediaSetup &, const MediaSource &)> work)
{
    return BackupCrypto::materialize(path).then(
        mediaPool(), [setup = state().setup, work = std::move(work)](const QString &src) {
            // The converters, the player and the image readers open the source as it is: a pipe
            // would hold them up, a device feed them without end. They are given the file that
            // was checked, held open until they are done.
            const RegularFile checked = openBackupFile(src);
            if (const auto probe = mediaSourceProbe.load())
                probe(src);
            return work(setup, MediaSource{src, descriptorInput(checked.descriptor())});
        });
}

// Hands a future's result (none on any failure) to the UI thread.
QFuture<MaybePath> noneOnFailure(QFuture<MaybePath> future, std::function<void()> after = {})
{
    return future.then(uiContext(), [after](QFuture<MaybePath> done) -> MaybePath {
        if (after)
            after();
        try {
            return done.result();
        } catch (...) {
            return std::nullopt;
        }
    });
}

void acquireSlot(std::function<void()> start)
{
    State &s = state();
    if (s.active < kThumbnailSlots) {
        ++s.active;
        start();
        return;
    }
    s.waiting.push_back(std::move(start));
}

// The newest waiting request takes over the slot: the rows on screen now were asked for last.
void releaseSlot()
{
    State &s = state();
    if (!s.waiting.empty()) {
        std::function<void()> next = std::move(s.waiting.back());
        s.waiting.pop_back();
        next();
        return;
    }
    // A request started before configure() may end after it.
    if (s.active > 0)
        --s.active;
}

// A thumbnail made earlier; an unsafe private folder makes the job fail on its worker.
bool cachedThumbnail(const QString &out)
{
    try {
        return usableCachedCopy(out);
    } catch (const FileSystemError &) {
        return false;
    }
}

QFuture<MaybePath> startThumbnail(const QString &path, const QString &ext)
{
    if (path.isEmpty())
        return QtFuture::makeReadyFuture(MaybePath());
    const QString out =
        cacheDirFor(state().setup, path) + QStringLiteral("/thumbs/") + cacheStem(path) + QStringLiteral(".jpg");
    if (cachedThumbnail(out))
        return QtFuture::makeReadyFuture(MaybePath(out));
    auto promise = std::make_shared<QPromise<MaybePath>>();
    promise->start();
    acquireSlot([promise, path, ext, out] {
        const std::function<MaybePath(const MediaSetup &, const MediaSource &)> work =
            [ext, out](const MediaSetup &setup, const MediaSource &src) {
                return makeThumbnail(setup, src, ext, out);
            };
        noneOnFailure(afterMaterialize(path, work), releaseSlot)
            .then(uiContext(), [promise](const MaybePath &result) {
                promise->addResult(result);
                promise->finish();
            });
    });
    return promise->future();
}

// Every caller of a path gets a future of its own: several thumbnails, the viewer and the grid
// often wait for the same conversion.
template <typename T>
QFuture<T> remembered(QHash<QString, SharedFuture<T>> &requests, const QString &path,
                      const std::function<QFuture<T>()> &start)
{
    auto it = requests.constFind(path);
    if (it == requests.constEnd())
        it = requests.insert(path, SharedFuture<T>(start(), uiContext()));
    return it->take();
}

}  // namespace

void MediaFiles::configure(MediaSetup setup)
{
    State &s = state();
    s.setup = std::move(setup);
    s.thumbs.clear();
    s.displayable.clear();
    s.large.clear();
    s.playable.clear();
    s.lengths.clear();
    s.openable.clear();
    s.openableKnown.clear();
    s.waiting.clear();
    s.active = 0;
}

QString MediaFiles::dir() { return cacheDir(state().setup); }

QFuture<MaybePath> MediaFiles::thumbnail(const QString &path, const QString &ext)
{
    return remembered<MaybePath>(state().thumbs, path, [&] { return startThumbnail(path, ext); });
}

QFuture<MaybePath> MediaFiles::displayable(const QString &path, const QString &ext)
{
    return remembered<MaybePath>(state().displayable, path, [&] {
        const std::function<MaybePath(const MediaSetup &, const MediaSource &)> work =
            [ext](const MediaSetup &setup, const MediaSource &src) {
                return makePreview(setup, src, ext, kPreviewSize, QStringLiteral(".jpg"));
            };
        return noneOnFailure(afterMaterialize(path, work));
    });
}

QFuture<MaybePath> MediaFiles::large(const QString &path, const QString &ext)
{
    return remembered<MaybePath>(state().large, path, [&] {
        const std::function<MaybePath(const MediaSetup &, const MediaSource &)> work =
            [ext](const MediaSetup &setup, const MediaSource &src) {
                return makePreview(setup, src, ext, kLargeSize, QStringLiteral(".large.jpg"));
            };
        return noneOnFailure(afterMaterialize(path, work));
    });
}

QFuture<QString> MediaFiles::playable(const QString &path, const QString &ext)
{
    return remembered<QString>(state().playable, path, [&] {
        const std::function<QString(const MediaSetup &, const MediaSource &)> work =
            [ext](const MediaSetup &setup, const MediaSource &src) { return makePlayable(setup, src, ext); };
        return afterMaterialize(path, work).then(uiContext(), [](const QString &file) { return file; });
    });
}

QFuture<std::optional<double>> MediaFiles::audioLength(const QString &path, const QString &ext)
{
    using Length = std::optional<double>;
    return remembered<Length>(state().lengths, path, [&] {
        if (path.isEmpty())
            return QtFuture::makeReadyFuture(Length());
        const std::function<Length(const MediaSetup &, const MediaSource &)> work =
            [ext](const MediaSetup &setup, const MediaSource &src) { return probeLength(setup, src, ext); };
        return afterMaterialize(path, work).then(uiContext(), [](QFuture<Length> done) -> Length {
            try {
                return done.result();
            } catch (...) {
                return std::nullopt;
            }
        });
    });
}

QFuture<QString> MediaFiles::withExt(const QString &path, const QString &ext)
{
    const std::function<QString(const MediaSetup &, const MediaSource &)> work =
        [ext](const MediaSetup &setup, const MediaSource &src) { return copyWithExt(setup, src, ext); };
    return afterMaterialize(path, work).then(uiContext(), [](const QString &file) { return file; });
}

QFuture<bool> MediaFiles::open(const QString &path, const QString &ext)
{
    const std::function<MaybePath(const MediaSetup &, const MediaSource &)> work =
        [ext](const MediaSetup &setup, const MediaSource &src) -> MaybePath {
        if (!isOpenableAttachment(ext, readHead(src)))
            return std::nullopt;
        return copyWithExt(setup, src, openableExtension(ext));
    };
    return afterMaterialize(path, work)
        .then(uiContext(), [open = state().setup.openUrl](const MaybePath &file) {
            if (file && open)
                open(QUrl::fromLocalFile(*file));
            return file.has_value();
        });
}

QFuture<bool> MediaFiles::openable(const QString &path, const QString &ext)
{
    if (path.isEmpty() || openableExtension(ext).isEmpty())
        return QtFuture::makeReadyFuture(false);
    return remembered<bool>(state().openable, path, [&] {
        const std::function<bool(const MediaSetup &, const MediaSource &)> work =
            [ext](const MediaSetup &, const MediaSource &src) {
                return isOpenableAttachment(ext, readHead(src));
            };
        return afterMaterialize(path, work).then(uiContext(), [path](QFuture<bool> done) {
            bool opens = false;
            try {
                opens = done.result();
            } catch (...) {
            }
            state().openableKnown.insert(path, opens);
            return opens;
        });
    });
}

std::optional<bool> MediaFiles::knownOpenable(const QString &path)
{
    const auto it = state().openableKnown.constFind(path);
    return it == state().openableKnown.constEnd() ? std::nullopt : std::optional<bool>(*it);
}

void MediaFiles::setSourceProbe(void (*probe)(const QString &path)) { mediaSourceProbe.store(probe); }

int MediaFiles::activeThumbnails() { return state().active; }

int MediaFiles::waitingThumbnails() { return int(state().waiting.size()); }

bool MediaFiles::isVideoExtension(const QString &ext)
{
    return ext == u"mov" || ext == u"mp4" || ext == u"m4v" || ext == u"3gp";
}

bool MediaFiles::isDrawableExtension(const QString &ext)
{
    return ext == u"jpg" || ext == u"jpeg" || ext == u"png" || ext == u"gif" || ext == u"webp" ||
           ext == u"bmp";
}

QString MediaFiles::imageCoder(const QString &ext)
{
    static const QHash<QString, QString> coders{
        {QStringLiteral("jpg"), QStringLiteral("jpeg")}, {QStringLiteral("jpeg"), QStringLiteral("jpeg")},
        {QStringLiteral("png"), QStringLiteral("png")},  {QStringLiteral("gif"), QStringLiteral("gif")},
        {QStringLiteral("webp"), QStringLiteral("webp")}, {QStringLiteral("bmp"), QStringLiteral("bmp")},
        {QStringLiteral("heic"), QStringLiteral("heic")}, {QStringLiteral("heif"), QStringLiteral("heic")},
        {QStringLiteral("tif"), QStringLiteral("tiff")}, {QStringLiteral("tiff"), QStringLiteral("tiff")},
    };
    return coders.value(ext);
}

}  // namespace lumaret
