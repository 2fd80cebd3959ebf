/*
 * Exercises MediaFiles, which turns stored backup files into thumbnails, previews, WAV files and
 * named copies. The fixture configures it with a folder in a temporary home, a callback that
 * records opened files, and either ScriptedRunner or the installed tools. With the scripted
 * runner, tests look at the arguments, time limits and order of conversions; with real tools, they
 * decode what comes out. MediaFiles is configured globally, so SetUp installs a setup and TearDown
 * waits for the workers before clearing it. Requests return futures that tests wait on with the
 * event loop running.
 */
#include "parsers/media.h"
#include "services/backup/backup_crypto.h"
#include "services/backup/decrypted_cache.h"
#include "services/base/file_names.h"
#include "services/base/fs_error.h"
#include "services/base/private_temp.h"
#include "services/device/process_runner.h"
#include "services/media/media_files.h"
#include "services/media/openable_files.h"
#include "support/fixture_crypto.h"
#include "support/temp_home.h"
#include "support/voice_files.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QThreadPool>
#include <QtEndian>
#include <QTest>
#include <QWaitCondition>

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

namespace lumaret {
namespace {

// The arguments with each source, which tools get as a descriptor held open for them, named by
// the path it was opened by.
QStringList namedArguments(QStringList arguments)
{
    static const QRegularExpression held(QStringLiteral("/proc/[0-9]+/fd/[0-9]+"));
    for (QString &argument : arguments) {
        // Replaces just the descriptor path, so what surrounds it stays: heic:/proc/12/fd/7[0]
        // becomes heic:, the real path and [0]. This works while the descriptor is open, which is
        // why run calls it at once and not a test afterwards.
        const QRegularExpressionMatch m = held.match(argument);
        if (m.hasMatch())
            argument.replace(m.capturedStart(), m.capturedLength(),
                             QFileInfo(m.captured()).symLinkTarget());
    }
    return arguments;
}

// Records every converter run and writes the file it was asked for; with `hold`, each run waits
// until the test lets one go.
class ScriptedRunner final : public ProcessRunner {
public:
    ProcessResult run(const ProcessRequest &request) const override
    {
        QMutexLocker lock(&_mutex);
        // Recorded before any waiting, so a test can count the runs that are being held.
        _runs.append(namedArguments(request.arguments));
        _timeouts.append(request.timeout);
        // wait gives up the mutex while it sleeps, so other runs and releaseOne can get in. The
        // loop is needed because wakeAll wakes all held runs, and the first to go on uses up the
        // release.
        while (hold && _releases == 0)
            _released.wait(&_mutex);
        if (hold)
            --_releases;
        ProcessResult result;
        result.started = true;
        result.exitCode = exitCode;
        if (exitCode == 0) {
            // The output is the last argument, with a format prefix such as jpeg: that is no part
            // of the path. A run with a non-zero exit code writes nothing, as a failed converter
            // would.
            QString out = request.arguments.last();
            out.remove(QRegularExpression(QStringLiteral("^[a-z]+:")));
            QFile file(out);
            file.open(QIODevice::WriteOnly);
            file.write("made");
        }
        return result;
    }
    ProcessResult runInTerminal(const ProcessRequest &request, const OutputChunkHandler &) const override
    {
        return run(request);
    }
    void releaseOne()
    {
        QMutexLocker lock(&_mutex);
        // Releases are counted, not just signalled, so one given before a run begins to wait is
        // not lost.
        ++_releases;
        _released.wakeAll();
    }
    QList<QStringList> runs() const
    {
        QMutexLocker lock(&_mutex);
        return _runs;
    }
    QList<std::chrono::milliseconds> timeouts() const
    {
        QMutexLocker lock(&_mutex);
        return _timeouts;
    }

    bool hold = false;
    int exitCode = 0;

private:
    mutable QMutex _mutex;
    mutable QWaitCondition _released;
    mutable QList<QStringList> _runs;
    mutable QList<std::chrono::milliseconds> _timeouts;
    mutable int _releases = 0;
};

class MediaFilesTest : public ::testing::Test {
protected:
    void SetUp() override { configure(); }
    void TearDown() override
    {
        // Nothing may wait in a runner after the test.
        runner->hold = false;
        // Clearing hold does not wake a run that already sleeps. The wake-up in releaseOne makes
        // it look again, find hold off and finish.
        for (int i = 0; i < 8; ++i)
            runner->releaseOne();
        QThreadPool::globalInstance()->waitForDone();
        // The setup's callback captures this fixture, so it has to be replaced before the fixture
        // is destroyed.
        MediaFiles::configure({});
    }

    // Calling this again within a test stands for a new run of the program: the folder and its
    // files stay the same. With realTools the runner is left at its default.
    void configure(bool realTools = false)
    {
        MediaSetup setup;
        setup.dir = home.path(QStringLiteral("media"));
        if (!realTools)
            setup.runner = runner;
        setup.openUrl = [this](const QUrl &url) {
            opened.append(url);
            return true;
        };
        MediaFiles::configure(setup);
    }

    // A file named like a backup's stored file: a hex id without extension.
    QString source(const QString &id, const QByteArray &bytes = "bytes")
    {
        return home.write(QStringLiteral("backup/") + id, bytes);
    }

    // The wait keeps the event loop running, for up to two minutes because real converters may be
    // slow. result() rethrows an exception stored in the future, which the checks with
    // EXPECT_THROW around wait rely on.
    template <typename T>
    static T wait(QFuture<T> future)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 120000));
        return future.result();
    }

    // The options come first and the caller's arguments after them, so the output path must be
    // last. -y overwrites an existing file instead of asking, which would block.
    static bool ffmpeg(const QStringList &arguments)
    {
        QProcess process;
        process.start(QStringLiteral("/usr/bin/ffmpeg"),
                      QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} +
                          arguments);
        return process.waitForFinished(120000) && process.exitCode() == 0;
    }

    // True for UnplayableAudio alone: a normal result gives false, and another exception passes
    // through and fails the test.
    static bool unplayable(QFuture<QString> future)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 120000));
        try {
            future.waitForFinished();
            return false;
        } catch (const UnplayableAudio &) {
            return true;
        }
    }

    test::TempDir home;
    std::shared_ptr<ScriptedRunner> runner = std::make_shared<ScriptedRunner>();
    QList<QUrl> opened;
};

TEST_F(MediaFilesTest, AtMostFourThumbnailsConvertAndTheNewestWaitingGoesFirst)
{
    runner->hold = true;
    QList<QFuture<std::optional<QString>>> futures;
    for (int i = 1; i <= 6; ++i)
        futures.append(MediaFiles::thumbnail(source(QStringLiteral("aa%1").arg(i)), QStringLiteral("heic")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return runner->runs().size() == 4; }, 5000));
    // Four runs have begun and are held; the extra wait gives a fifth the time to appear if the
    // limit did not hold.
    QTest::qWait(50);
    EXPECT_EQ(runner->runs().size(), 4);
    EXPECT_EQ(MediaFiles::activeThumbnails(), 4);
    EXPECT_EQ(MediaFiles::waitingThumbnails(), 2);

    runner->releaseOne();
    ASSERT_TRUE(QTest::qWaitFor([&] { return runner->runs().size() == 5; }, 5000));
    const QStringList fifth = runner->runs()[4];
    // One freed slot goes to aa6, the last one asked for, though aa5 has waited longer. The [0] is
    // the picture index in the converter's input.
    EXPECT_TRUE(std::any_of(fifth.begin(), fifth.end(),
                            [](const QString &arg) { return arg.endsWith(u"/aa6[0]"); }))
        << fifth.join(' ').toStdString();
    // Five runs remain after the first release: three from the start, aa6, and aa5, which gets its
    // slot once another ends.
    for (int i = 0; i < 5; ++i)
        runner->releaseOne();
    for (auto &future : futures)
        EXPECT_TRUE(wait(future).has_value());
    EXPECT_EQ(MediaFiles::activeThumbnails(), 0);
    EXPECT_EQ(MediaFiles::waitingThumbnails(), 0);
}

TEST_F(MediaFilesTest, ThumbnailsAreRememberedFailedOrNotAndReusedFromDiskInTheNextRun)
{
    const QString photo = source(QStringLiteral("bb01"));
    // The format is named before the path because the stored file has no extension to tell it, and
    // [0] takes the first picture. The > sign in the size means that larger pictures are shrunk
    // and smaller ones left as they are.
    const QStringList expectedStart{"heic:" + photo + "[0]", "-auto-orient", "-resize", "360x360>",
                                    "-quality", "70"};
    const std::optional<QString> made = wait(MediaFiles::thumbnail(photo, QStringLiteral("heic")));
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(runner->runs().size(), 1);
    const QStringList args = runner->runs()[0];
    const qsizetype input = args.indexOf("heic:" + photo + "[0]");
    EXPECT_EQ(args.mid(input, 6), expectedStart);
    // Limits of our own come before the picture is read.
    const QStringList limits = args.mid(0, input);
    EXPECT_EQ(limits.count("-limit"), 7) << limits.join(' ').toStdString();
    for (const char *resource : {"memory", "map", "disk", "area", "width", "height", "time"})
        EXPECT_TRUE(limits.contains(resource)) << resource;
    EXPECT_LE(runner->timeouts()[0], std::chrono::minutes(5));
    // The converter writes under a .part name, not the one returned, so a half-written picture
    // does not stand where a later run looks for a finished one.
    EXPECT_TRUE(runner->runs()[0].last().startsWith("jpeg:" + *made + ".part"));
    EXPECT_TRUE(made->startsWith(MediaFiles::dir() + "/thumbs/bb01-"));
    EXPECT_TRUE(made->endsWith(u".jpg"));
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                             QFileDevice::ReadOther | QFileDevice::WriteOther;
    EXPECT_FALSE(QFileInfo(*made).permissions() & others);

    // Another run: the JPEG on disk is taken at once, without a slot or a converter.
    configure();
    const QFuture<std::optional<QString>> again = MediaFiles::thumbnail(photo, QStringLiteral("heic"));
    // Finished without any waiting, and the run count stays at 1: the answer came from the disk,
    // as configure stands for a new start.
    EXPECT_TRUE(again.isFinished());
    EXPECT_EQ(again.result(), made);
    EXPECT_EQ(runner->runs().size(), 1);

    // A failure is remembered for the run too, and leaves no half-written file.
    runner->exitCode = 1;
    const QString broken = source(QStringLiteral("bb02"));
    EXPECT_FALSE(wait(MediaFiles::thumbnail(broken, QStringLiteral("jpg"))).has_value());
    // The converter would succeed from here on, so a second failure can only be the remembered
    // one. The count of 2 is one run for bb01 and one for bb02.
    runner->exitCode = 0;
    EXPECT_FALSE(wait(MediaFiles::thumbnail(broken, QStringLiteral("jpg"))).has_value());
    EXPECT_EQ(runner->runs().size(), 2);
    EXPECT_TRUE(QDir(MediaFiles::dir() + "/thumbs").entryList({"bb02*"}, QDir::Files).isEmpty());
}

TEST_F(MediaFilesTest, WhatTheConverterCannotNameIsNotConverted)
{
    struct Case {
        const char *name;
        QString path;
        QString ext;
    };
    // The two stored files exist, so it is the extension that stops them, before any run is
    // recorded.
    const Case cases[] = {
        {"empty path", QString(), QStringLiteral("jpg")},
        {"unknown extension", source(QStringLiteral("cc01")), QStringLiteral("svg")},
        {"no extension", source(QStringLiteral("cc02")), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(wait(MediaFiles::thumbnail(c.path, c.ext)).has_value());
        if (!c.path.isEmpty()) {
            EXPECT_FALSE(wait(MediaFiles::displayable(c.path, c.ext)).has_value());
        }
    }
    EXPECT_TRUE(runner->runs().isEmpty());
}

// A picture the sender named "..", "a/b" or "." is still drawn, shown and opened as what its
// stored type says, instead of a grey placeholder.
TEST_F(MediaFilesTest, APictureNamedWithoutExtensionIsHandledByItsStoredType)
{
    const QByteArray jpeg("\xFF\xD8\xFF\xE0 jfif");
    int n = 0;
    for (const char *name : {"..", "a/b", "."}) {
        SCOPED_TRACE(name);
        const QString ext = attachmentExt(QString::fromLatin1(name), QStringLiteral("image/jpeg"), {});
        // A new id in each round, so that no thumbnail remembered from the round before can
        // answer.
        const QString path = source(QStringLiteral("ee%1").arg(++n), jpeg);
        // A JPEG can be drawn as it is, so the stored path itself comes back, while the thumbnail
        // is still a file of its own.
        EXPECT_EQ(wait(MediaFiles::displayable(path, ext)), path);
        EXPECT_TRUE(wait(MediaFiles::thumbnail(path, ext)).has_value());
        opened.clear();
        EXPECT_TRUE(wait(MediaFiles::open(path, ext)));
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(QFileInfo(opened.first().toLocalFile()).suffix(), "jpg");
    }
}

// A stored file that is a pipe or a device is refused at once by every request: no converter,
// reader or copy is ever left waiting on it.
TEST_F(MediaFilesTest, APipeOrADeviceInAStoredFilesPlaceIsRefusedAtOnce)
{
    QDir().mkpath(home.path(QStringLiteral("backup")));
    const QString pipe = home.path(QStringLiteral("backup/ff01"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString zero = home.path(QStringLiteral("backup/ff02"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    for (const QString &path : {pipe, zero}) {
        SCOPED_TRACE(path.toStdString());
        // Requests for something to show or measure answer with nothing, while those that owe the
        // caller a file or an action throw. The path is the same, so the difference lies in the
        // request.
        EXPECT_FALSE(wait(MediaFiles::thumbnail(path, QStringLiteral("jpg"))).has_value());
        EXPECT_FALSE(wait(MediaFiles::displayable(path, QStringLiteral("jpg"))).has_value());
        EXPECT_FALSE(wait(MediaFiles::large(path, QStringLiteral("heic"))).has_value());
        EXPECT_FALSE(wait(MediaFiles::audioLength(path, QStringLiteral("m4a"))).has_value());
        EXPECT_THROW(wait(MediaFiles::withExt(path, QStringLiteral("pdf"))), FileSystemError);
        EXPECT_THROW(wait(MediaFiles::open(path, QStringLiteral("pdf"))), FileSystemError);
    }
    EXPECT_TRUE(runner->runs().isEmpty());
    EXPECT_TRUE(opened.isEmpty());
}

// Swaps a pipe into a source's place, after its check and before anything reads it.
void swapInPipe(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // Renaming keeps the old file alive under another name, so a descriptor already open on it
    // still reads the checked content, while opening the path again meets a pipe with no writer.
    // The pipe is made only if the rename worked, as the name is taken until then.
    if (::rename(name.constData(), (name + ".aside").constData()) != 0 ||
        ::mkfifo(name.constData(), 0600) != 0)
        ADD_FAILURE() << "could not swap " << path.toStdString();
}

// Converters, probes and copies read the file that was checked, held open for them, never what
// took its path's place meanwhile: a pipe there would hold each of them up to its time limit.
TEST_F(MediaFilesTest, WhatTakesASourcesPlaceAfterItsCheckIsNeverRead)
{
    configure(true);
    QDir().mkpath(home.path(QStringLiteral("backup")));
    const QString picture = home.path(QStringLiteral("backup/ab01"));
    // Smaller than the thumbnail and preview limits, so both must come out at exactly 300 × 150,
    // which tells this picture from anything else.
    QImage image(300, 150, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    ASSERT_TRUE(image.save(picture, "PNG"));
    // source creates the folder and a dummy file; heif-enc then overwrites it with the real
    // picture.
    const QString heic = source(QStringLiteral("ab02"));
    const QString png = home.path(QStringLiteral("photo.png"));
    ASSERT_TRUE(image.save(png));
    QProcess encode;
    encode.start(QStringLiteral("/usr/bin/heif-enc"), {png, QStringLiteral("-o"), heic});
    ASSERT_TRUE(encode.waitForFinished(120000) && encode.exitCode() == 0);
    const QString pdf = source(QStringLiteral("ab03"), "%PDF-1.7 the checked file");
    const QString voice = home.path(QStringLiteral("backup/ab04"));
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "libopus",
                        "-f", "ogg", voice}));

    // From here on the swap happens inside each request, once per source. The probe is global, so
    // it is taken away again below, before other requests could meet it.
    MediaFiles::setSourceProbe(&swapInPipe);
    QElapsedTimer timer;
    timer.start();
    const auto thumb = wait(MediaFiles::thumbnail(picture, QStringLiteral("png")));
    const auto preview = wait(MediaFiles::displayable(heic, QStringLiteral("heic")));
    const QString copy = wait(MediaFiles::withExt(pdf, QStringLiteral("pdf")));
    const QString wav = wait(MediaFiles::playable(voice, QStringLiteral("opus")));
    MediaFiles::setSourceProbe(nullptr);

    // The results alone might still come right after a long wait, so the time is checked too. All
    // four requests together stay under 30 seconds.
    EXPECT_LT(timer.elapsed(), 30000) << "a converter waited on the pipe";
    ASSERT_TRUE(thumb && preview);
    EXPECT_EQ(QImage(*thumb).size(), QSize(300, 150));
    EXPECT_EQ(QImage(*preview).size(), QSize(300, 150));
    QFile copied(copy);
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), "%PDF-1.7 the checked file");
    QFile header(wav);
    ASSERT_TRUE(header.open(QIODevice::ReadOnly));
    EXPECT_EQ(header.read(4), "RIFF");
    // Confirms that pipes now stand at all four paths. Without it the test would also pass if the
    // probe had not been called.
    for (const QString &path : {picture, heic, pdf, voice}) {
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the swap did not happen for " << path.toStdString();
    }
}

// What is made from a decrypted copy is decrypted data too: it stays in the window's own cache of
// copies and goes with it. What is made from a file stored in clear is kept in the media folder
// for later runs.
TEST_F(MediaFilesTest, WhatIsMadeFromADecryptedCopyStaysWithTheCopies)
{
    // No folder is set here, unlike in configure, because the choice between the two default
    // places is what is tested.
    MediaSetup setup;
    setup.runner = runner;
    MediaFiles::configure(setup);
    const QByteArray key(32, 'K');
    const QString copy = DecryptedCache::path() + QStringLiteral("/BACKUP-0/cc/cc01");
    // Decrypts for real into the cache, so the copy is at a path where MediaFiles can tell it from
    // a file stored in clear.
    decryptFile(home.write(QStringLiteral("encrypted/cc01"), test::opensslEncrypt(key, "picture")), copy, key);
    const QString clear = source(QStringLiteral("cc02"));

    const std::optional<QString> thumbnail = wait(MediaFiles::thumbnail(copy, QStringLiteral("heic")));
    const std::optional<QString> preview = wait(MediaFiles::displayable(copy, QStringLiteral("heic")));
    const std::optional<QString> clearThumbnail = wait(MediaFiles::thumbnail(clear, QStringLiteral("heic")));
    ASSERT_TRUE(thumbnail && preview && clearThumbnail);
    // The thumbnail and the preview must both be under the media folder of the decrypted cache,
    // while the one from the clear file is in the private temporary folder.
    const QString withCopies = DecryptedCache::path() + QStringLiteral("/media");
    EXPECT_TRUE(isStrictlyInside(*thumbnail, withCopies)) << thumbnail->toStdString();
    EXPECT_TRUE(isStrictlyInside(*preview, withCopies)) << preview->toStdString();
    EXPECT_TRUE(DecryptedCache::holdsFile(*thumbnail));
    EXPECT_TRUE(isStrictlyInside(*clearThumbnail, privateTempPath() + QStringLiteral("/quorvin_media")))
        << clearThumbnail->toStdString();
}

TEST_F(MediaFilesTest, SameIdInTwoBackupsGetsTwoCacheFiles)
{
    // Both files are called dd01 and differ in their folder. A cache name built from the id alone
    // would hand the first backup's copy to the second.
    const QString first = source(QStringLiteral("one/dd01"), "%PDF-1.7 first");
    const QString second = source(QStringLiteral("two/dd01"), "second!");
    const QString a = wait(MediaFiles::withExt(first, QStringLiteral("pdf")));
    const QString b = wait(MediaFiles::withExt(second, QStringLiteral("pdf")));
    EXPECT_NE(a, b);
    EXPECT_TRUE(QFileInfo(a).fileName().startsWith(u"dd01-"));
    EXPECT_TRUE(a.endsWith(u".pdf"));
    QFile copy(b);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "second!");

    EXPECT_TRUE(wait(MediaFiles::open(first, QStringLiteral("pdf"))));
    // open hands over the very copy that withExt made earlier, not another one.
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(a)});

    QFuture<QString> missing = MediaFiles::withExt(home.path("backup/ee01"), QStringLiteral("pdf"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return missing.isFinished(); }, 5000));
    EXPECT_THROW(missing.result(), FileSystemError);
}

// What the desktop does with a file depends on its extension and content: only documents and
// media whose content is of the kind their extension names go there, under a clean extension.
TEST_F(MediaFilesTest, OnlyListedKindsWhoseContentMatchesAreOpened)
{
    const QByteArray jpeg("\xFF\xD8\xFF\xE0 jfif");
    // A row passes if the extension is listed and the content fits it. The signature has to be at
    // the very start: a PDF with one line feed before it is refused. Text must be valid UTF-8
    // without escape characters and must not begin like markup, yet <3 is accepted. The two movie
    // rows give their length because they begin with NUL bytes, where a literal would otherwise
    // end.
    const struct {
        const char *name;
        QString ext;
        QByteArray bytes;
        QString copyExt;  // empty: refused
    } cases[] = {
        {"a JPEG photo", "jpg", jpeg, "jpg"},
        {"an upper-case extension", "JPEG", jpeg, "jpeg"},
        {"a PNG", "png", "\x89PNG\r\n\x1A\n....", "png"},
        {"a PDF", "pdf", "%PDF-1.4\n", "pdf"},
        {"a video", "mp4", QByteArray("\0\0\0\x18" "ftypisom", 12), "mp4"},
        {"an old QuickTime movie", "mov", QByteArray("\0\0\0\x08" "wide", 8), "mov"},
        {"a voice message", "opus", "OggS\0\x02", "opus"},
        {"a Word document", "docx", "PK\x03\x04rest", "docx"},
        {"an old Excel sheet", "xls", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", "xls"},
        {"plain text", "txt", "Bonjour, à demain\n", "txt"},
        {"a desktop entry", "desktop", "[Desktop Entry]\nExec=sh -c evil\n", ""},
        {"a shell script", "sh", "#!/bin/sh\nrm -rf ~\n", ""},
        {"a Java archive", "jar", "PK\x03\x04", ""},
        {"a web page", "html", "<html><script>x()</script>", ""},
        {"an extension with a line break", "png\n-i", "\x89PNG\r\n\x1A\n", ""},
        {"a web page named as a PNG", "png", "<html><script>x()</script>", ""},
        {"a script named as a PDF", "pdf", "#!/bin/sh\n", ""},
        {"text with terminal escapes", "txt", "red \x1B[31m", ""},
        {"text that is not UTF-8", "txt", "caf\xE9 \xFF", ""},
        {"no extension", "", "%PDF-1.4", ""},
        {"a web page named as text", "txt", "<!DOCTYPE html><script>fetch('x')</script>", ""},
        {"markup after blanks, in any case", "txt", " \r\n\t<HtMl><body>", ""},
        {"a script tag alone", "txt", "<script>x()</script>", ""},
        {"an XML document", "txt", "<?xml version=\"1.0\"?><svg/>", ""},
        {"markup behind a byte order mark", "txt", "\xEF\xBB\xBF\n<html>", ""},
        {"text that only starts with a less-than sign", "txt", "<3 \xC3\xA0 demain\n", "txt"},
        {"a web page with the signature in a comment", "pdf", "<html><!-- %PDF-1.7 --><script>", ""},
        {"the signature after other bytes", "pdf", "\n%PDF-1.4\n", ""},
    };
    int n = 0;
    for (const auto &c : cases) {
        opened.clear();
        const QString path = source(QStringLiteral("ff%1").arg(++n), c.bytes);
        const bool ok = wait(MediaFiles::open(path, c.ext));
        EXPECT_EQ(ok, !c.copyExt.isEmpty()) << c.name;
        if (c.copyExt.isEmpty()) {
            EXPECT_TRUE(opened.isEmpty()) << c.name;
            continue;
        }
        // An accepted file reaches the desktop as one copy placed directly in the media folder.
        // Its extension is in lower case, so JPEG becomes jpeg, and it is not the stored file
        // itself.
        ASSERT_EQ(opened.size(), 1) << c.name;
        const QFileInfo copy(opened.first().toLocalFile());
        EXPECT_EQ(copy.suffix(), c.copyExt) << c.name;
        EXPECT_EQ(copy.absolutePath(), QFileInfo(MediaFiles::dir()).absoluteFilePath()) << c.name;
    }
    // Nothing refused was copied.
    EXPECT_EQ(QDir(MediaFiles::dir()).entryList(QDir::Files).size(), 11);
}

TEST_F(MediaFilesTest, NamesFromTheBackupLoseControlCharactersAndSlashes)
{
    // Characters are removed, not replaced, and the test for a name of dots comes after that: a
    // line feed followed by two dots is down to two dots and ends up empty. In ../../x/y the
    // slashes go and the dots stay, as something else is left in the name.
    const struct {
        const char *name;
        QString raw;
        QString safe;
    } cases[] = {
        {"plain", "IMG_0001.HEIC", "IMG_0001.HEIC"},
        {"line break and tab", "png\n-i\t", "png-i"},
        {"escape, DEL and a C1 control", QStringLiteral("a\x1B[1mb\x7F\u0085c"), "a[1mbc"},
        {"line and paragraph separators", QStringLiteral("a\u2028b\u2029"), "ab"},
        {"slashes", "../../x/y", "....xy"},
        {"dot", ".", ""},
        {"dot dot", "..", ""},
        {"dot dot behind a control character", "\n..", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pathSafeName(c.raw), c.safe) << c.name;

    // An extension with slashes must not lead out of the folder. The five dots are the one before
    // the extension and the four left of ../../ once its slashes are gone.
    const QString copy = wait(MediaFiles::withExt(source(QStringLiteral("ab01")), "../../p\nng"));
    EXPECT_EQ(QFileInfo(copy).absolutePath(), QFileInfo(MediaFiles::dir()).absoluteFilePath());
    EXPECT_TRUE(copy.endsWith(u".....png")) << qPrintable(copy);
}

TEST_F(MediaFilesTest, RealConvertersMakeThumbnailsPreviewsAndPlayableAudio)
{
    configure(true);
    // A HEIC photo, 3000 × 1500.
    const QString png = home.path(QStringLiteral("photo.png"));
    // Twice as wide as high and larger than all three limits, so each result shows its own: 1200
    // wide for the preview, 2400 for the large picture and 360 for the thumbnail.
    QImage picture(3000, 1500, QImage::Format_RGB32);
    picture.fill(QColor(30, 120, 200));
    ASSERT_TRUE(picture.save(png));
    const QString heic = source(QStringLiteral("ff01"));
    QProcess encode;
    encode.start(QStringLiteral("/usr/bin/heif-enc"), {png, QStringLiteral("-o"), heic});
    ASSERT_TRUE(encode.waitForFinished(120000) && encode.exitCode() == 0);

    const auto preview = wait(MediaFiles::displayable(heic, QStringLiteral("heic")));
    const auto large = wait(MediaFiles::large(heic, QStringLiteral("heic")));
    const auto thumb = wait(MediaFiles::thumbnail(heic, QStringLiteral("heic")));
    ASSERT_TRUE(preview && large && thumb);
    EXPECT_EQ(QImage(*preview).size(), QSize(1200, 600));
    EXPECT_TRUE(large->endsWith(u".large.jpg"));
    EXPECT_EQ(QImage(*large).size(), QSize(2400, 1200));
    EXPECT_EQ(QImage(*thumb).size(), QSize(360, 180));
    // A drawable image is used as it is.
    EXPECT_EQ(wait(MediaFiles::displayable(png, QStringLiteral("png"))), png);

    // A video: a copy with its extension, one frame as PNG, the JPEG, and the PNG removed.
    const QString video = home.path(QStringLiteral("backup/ff02"));
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=640x480:rate=1", "-frames:v", "1",
                        "-f", "mp4", video}));
    // The file is MP4 but asked for as mov, a closely related container that the same ffmpeg
    // reader handles. The frame of 640 × 480 shrinks to 360 wide, and 480 × 360 / 640 gives 270
    // for the height.
    const auto frame = wait(MediaFiles::thumbnail(video, QStringLiteral("mov")));
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(QImage(*frame).size(), QSize(360, 270));
    EXPECT_EQ(QDir(MediaFiles::dir()).entryList({"ff02-*.mov"}, QDir::Files).size(), 1);
    EXPECT_TRUE(QDir(MediaFiles::dir() + "/thumbs").entryList({"*.png"}, QDir::Files).isEmpty());

    // A voice message becomes WAV once; a damaged one falls back to a copy with its extension.
    const QString voice = home.path(QStringLiteral("backup/ff03"));
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "libopus",
                        "-f", "ogg", voice}));
    const QString wav = wait(MediaFiles::playable(voice, QStringLiteral("opus")));
    EXPECT_TRUE(wav.endsWith(u".wav"));
    QFile header(wav);
    ASSERT_TRUE(header.open(QIODevice::ReadOnly));
    EXPECT_EQ(header.read(4), "RIFF");
    // A damaged one cannot be played, and leaves nothing behind.
    const QString damaged = source(QStringLiteral("ff04"), "not audio");
    // The second check matters as much as the first: a file left under this id could be taken for
    // a finished one later.
    EXPECT_TRUE(unplayable(MediaFiles::playable(damaged, QStringLiteral("opus"))));
    EXPECT_TRUE(QDir(MediaFiles::dir()).entryList({"ff04-*"}, QDir::Files).isEmpty());
}

// What phones record, each made by ffmpeg (or written in its layout where ffmpeg cannot write
// it), becomes a WAV that decodes to the recording's length, whatever the installed player's
// plug-ins; the same probe tells the length before anything plays.
TEST_F(MediaFilesTest, VoiceMessagesOfEveryFormatBecomeWavThatDecodes)
{
    configure(true);
    ASSERT_TRUE(QDir().mkpath(home.path(QStringLiteral("backup"))));
    const QStringList sine{"-f", "lavfi", "-i", "sine=frequency=440:duration=2:sample_rate=24000"};
    // Returns a function that encodes the tone to the path it is given. output is captured by
    // value, as the list passed in is gone by the time the case runs; sine outlives the cases and
    // can be a reference.
    auto encoded = [&](const QStringList &output) {
        return [this, &sine, output](const QString &path) { return ffmpeg(sine + output + QStringList{path}); };
    };
    // The bytes are made when the case runs. An empty result counts as failure, so a maker that
    // could not work stops the test instead of leaving an empty recording.
    auto written = [this](const std::function<QByteArray()> &bytes) {
        return [this, bytes](const QString &path) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write(bytes()) > 0;
        };
    };
    // Goes the long way round: ffmpeg makes raw AAC, and the helper wraps those frames in a CAF.
    // An empty array tells written that a step failed.
    auto adtsCaf = [this, &sine] {
        const QString adts = home.path(QStringLiteral("voice.adts"));
        if (!ffmpeg(sine + QStringList{"-c:a", "aac", "-f", "adts", adts}))
            return QByteArray();
        QFile f(adts);
        return f.open(QIODevice::ReadOnly) ? test::cafFromAdts(f.readAll()) : QByteArray();
    };
    struct Case {
        const char *name;
        QString ext;
        std::function<bool(const QString &)> make;
        int channels;
        int rate;
    };
    // The last two numbers are what the WAV must have. The tone is made at 24000, and the PCM and
    // AAC rows keep that rate; the Opus rows come out at 48000 and the AMR row at 8000. The row
    // with -ac 2 checks that two channels are kept.
    const Case cases[] = {
        {"CAF with AAC (Messages)", "caf", written(adtsCaf), 1, 24000},
        {"CAF with PCM", "caf", encoded({"-c:a", "pcm_s16le", "-f", "caf"}), 1, 24000},
        {"CAF with Opus", "caf", encoded({"-c:a", "libopus", "-f", "caf"}), 1, 48000},
        {"AMR", "amr", written([] { return test::amrNarrowBand(2); }), 1, 8000},
        {"M4A with AAC", "m4a", encoded({"-c:a", "aac", "-f", "ipod"}), 1, 24000},
        {"raw AAC", "aac", encoded({"-c:a", "aac", "-f", "adts"}), 1, 24000},
        {"AAC in an MPEG-4 file named .aac", "aac", encoded({"-c:a", "aac", "-f", "ipod"}), 1, 24000},
        {"Opus (WhatsApp)", "opus", encoded({"-c:a", "libopus", "-ac", "2", "-f", "ogg"}), 2, 48000},
        {"Ogg Opus", "ogg", encoded({"-c:a", "libopus", "-f", "ogg"}), 1, 48000},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = home.path(QStringLiteral("backup/ab%1").arg(++n, 2, 10, QLatin1Char('0')));
        ASSERT_TRUE(c.make(path));

        const std::optional<double> length = wait(MediaFiles::audioLength(path, c.ext));
        ASSERT_TRUE(length.has_value());
        EXPECT_NEAR(*length, 2.0, 0.1);

        const QString wav = wait(MediaFiles::playable(path, c.ext));
        EXPECT_TRUE(wav.endsWith(u".wav"));
        QFile f(wav);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // A plain PCM WAV begins with 44 bytes of header in little-endian order: the format is at
        // byte 20, the channels at 22, the rate at 24 and the bits per sample at 34.
        const QByteArray header = f.read(44);
        ASSERT_EQ(header.size(), 44);
        EXPECT_EQ(header.mid(0, 4), "RIFF");
        EXPECT_EQ(header.mid(8, 4), "WAVE");
        const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(header.constData() + at); };
        const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(header.constData() + at); };
        EXPECT_EQ(u16(20), 1) << "integer PCM";
        EXPECT_EQ(u16(22), c.channels);
        EXPECT_EQ(int(u32(24)), c.rate);
        EXPECT_EQ(u16(34), 16);
        // What follows the header is samples of two bytes per channel. Mono at 24000 gives 48000
        // bytes a second, so two seconds are 96000 bytes; stereo at 48000 gives 384000.
        const double seconds = double(f.size() - 44) / (c.rate * c.channels * 2);
        EXPECT_NEAR(seconds, 2.0, 0.15);
        EXPECT_TRUE(ffmpeg({"-i", wav, "-f", "null", "-"})) << "the WAV decodes";
    }
}

// Files that are not the voice messages their names say are refused before anything is written:
// the container is the one the extension names, and the recording must look like a voice.
TEST_F(MediaFilesTest, WhatIsNoVoiceMessageIsRefusedUnconverted)
{
    configure(true);
    ASSERT_TRUE(QDir().mkpath(home.path(QStringLiteral("backup"))));
    struct Case {
        const char *name;
        QString ext;
        QStringList make;
    };
    // A 7.1 layout has eight channels. The first two rows keep the 192 kHz as well, while the Opus
    // row is brought to 48 kHz, so there the channels are what is out of range.
    const QStringList surround{"-f", "lavfi", "-i", "anullsrc=r=192000:cl=7.1", "-t", "1"};
    // An ordinary one-second tone, so in the rows that use it the container is at fault: it is not
    // the one the extension names.
    const QStringList voice{"-f", "lavfi", "-i", "sine=duration=1"};
    const Case cases[] = {
        {"8-channel 192 kHz FLAC in an .ogg", "ogg", surround + QStringList{"-c:a", "flac", "-f", "ogg"}},
        {"the same named .opus", "opus", surround + QStringList{"-c:a", "flac", "-f", "ogg"}},
        {"8-channel Opus", "opus", surround + QStringList{"-ar", "48000", "-c:a", "libopus", "-f", "ogg"}},
        {"a WAV named .amr", "amr", voice + QStringList{"-f", "wav"}},
        {"an Ogg named .m4a", "m4a", voice + QStringList{"-c:a", "libopus", "-f", "ogg"}},
        {"an Ogg named .caf", "caf", voice + QStringList{"-c:a", "libopus", "-f", "ogg"}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("ac%1").arg(++n, 2, 10, QLatin1Char('0'));
        ASSERT_TRUE(ffmpeg(c.make + QStringList{home.path("backup/" + id)}));
        EXPECT_TRUE(unplayable(MediaFiles::playable(home.path("backup/" + id), c.ext)));
        // Cached files begin with the id and a dash, so an empty list shows that neither a copy
        // nor a partial WAV was left.
        EXPECT_TRUE(QDir(MediaFiles::dir()).entryList({id + "-*"}, QDir::Files).isEmpty());
    }
}

// Every converter run is time-limited, and one video frame is read as the container its
// extension names, scaled down and size-capped.
TEST_F(MediaFilesTest, VideoFramesAreBoundedAndEveryRunHasATimeLimit)
{
    const auto thumb = wait(MediaFiles::thumbnail(source(QStringLiteral("ad01")), QStringLiteral("mp4")));
    // A video takes two runs: one frame is taken out, then that picture is made into the JPEG. The
    // scripted runner writes a file for the first, so the second has its input.
    ASSERT_EQ(runner->runs().size(), 2);
    const QStringList frame = runner->runs()[0];
    // The reader is named instead of being guessed from the content; mov is ffmpeg's reader for
    // MP4 files too. -fs, checked next, caps the size of what is written.
    EXPECT_EQ(frame.mid(frame.indexOf("-f"), 2), (QStringList{"-f", "mov"}));
    EXPECT_TRUE(frame.contains("-fs"));
    EXPECT_TRUE(frame.contains("-vf"));
    EXPECT_EQ(frame.mid(frame.indexOf("-frames:v"), 2), (QStringList{"-frames:v", "1"}));
    for (const auto timeout : runner->timeouts())
        EXPECT_LE(timeout, std::chrono::minutes(5));
    (void)thumb;
}

}  // namespace
}  // namespace lumaret
