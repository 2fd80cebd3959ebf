/*
 * Checks how a message's attachments are laid out, drawn and clicked. The layout is tested first
 * as plain geometry. The widget tests then write files to a temporary folder, wrap them in
 * messages, hand these to a ThreadView and read the built blocks back from its list. Thumbnails,
 * file checks and playback finish later, so the tests wait for them with a time limit before
 * looking at the result. The thumbnail memo and the audio controller belong to the whole process:
 * what one build learns serves the next, and the voice tests must detach their scripted player
 * when they end.
 */
#include "screens/thread/bubble_media.h"
#include "screens/thread/bubble_media_layout.h"
#include "screens/thread/image_thumb.h"
#include "screens/thread/thread_rules.h"
#include "screens/thread/thread_view.h"
#include "screens/thread/thumb_memo.h"
#include "screens/thread/voice_row.h"
#include "services/base/method_channel.h"
#include "services/media/audio_player.h"
#include "support/temp_home.h"
#include "thread_fixture.h"
#include "widgets/ui/ui_test_support.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QVariantMap>

namespace lumaret {
namespace {

using Type = MediaBlock::Type;

// The kind and the extension are given apart from the path, so a test can name a file as one thing
// and fill it with another. The duration is in seconds.
MediaItem item(const QString &kind, const QString &path, const QString &ext = "jpg",
               const QString &name = {}, std::optional<double> duration = {})
{
    return MediaItem{kind, path, ext, name, duration};
}

// Stands for a picture whose shape is not known yet, so the layout falls back to three quarters of
// the width: 195 for 260, and 113 for 150 (112.5 rounded up).
std::optional<double> noRatio(const QString &)
{
    return std::nullopt;
}

// Each expected block holds its type, the index of its attachment in media and its place. The list
// is compared in order, and the text block has the index -1.
struct LayoutCase {
    const char *name;
    QList<MediaItem> media;
    std::optional<QSize> text;
    QList<MediaBlock> blocks;
    QSize size;
};

TEST(BubbleMediaLayout, BlocksFollowTheAttachments)
{
    // Set before the widths are measured, since the line for a missing attachment is translated
    // text and its length depends on the language.
    test::ScopedLanguage en(QStringLiteral("en"));
    // Font sizes differ between machines, so the height and width of the missing line are measured
    // here instead of written as numbers.
    const int missing = std::max(16, QFontMetrics(bubble_media::missingFont()).height());
    const int missingWidth = 16 + 6 + QFontMetrics(bubble_media::missingFont())
                                              .horizontalAdvance(bubble_media::missingText("image")) + 1;
    // The places add up from the block sizes. Narrow images are 4 apart: 150 + 4 = 154 across, 113
    // + 4 = 117 down, 304 by 230 in all. Other blocks are 6 apart: the voice row starts at 195 + 6
    // = 201, the file at 201 + 40 + 6 = 247 and ends at 301. The total width is that of the widest
    // row. An empty path makes an attachment missing; its line comes after the images even when it
    // was attached first.
    const QList<LayoutCase> cases = {
        {"one image is wide", {item("image", "/a")}, std::nullopt,
         {{Type::Image, 0, QRect(0, 0, 260, 195)}}, QSize(260, 195)},
        {"several images are narrow and wrap by two", 
         {item("image", "/a"), item("image", "/b"), item("image", "/c")}, std::nullopt,
         {{Type::Image, 0, QRect(0, 0, 150, 113)}, {Type::Image, 1, QRect(154, 0, 150, 113)},
          {Type::Image, 2, QRect(0, 117, 150, 113)}},
         QSize(304, 230)},
        {"image, voice and file, 6 apart",
         {item("image", "/a"), item("audio", "/v", "m4a"), item("file", "/f", "pdf", "Bill.pdf")},
         std::nullopt,
         {{Type::Image, 0, QRect(0, 0, 260, 195)}, {Type::Audio, 1, QRect(0, 201, 270, 40)},
          {Type::File, 2, QRect(0, 247, 260, 54)}},
         QSize(270, 301)},
        {"a missing image does not count and shows its line",
         {item("image", ""), item("image", "/b")}, std::nullopt,
         {{Type::Image, 1, QRect(0, 0, 260, 195)},
          {Type::Missing, 0, QRect(0, 201, missingWidth, missing)}},
         QSize(260, 201 + missing)},
        {"a first attachment without images has no space above",
         {item("video", "/m", "mov"), item("audio", "")}, QSize(120, 20),
         {{Type::File, 0, QRect(0, 0, 260, 54)},
          {Type::Missing, 1, QRect(0, 60, 16 + 6 + QFontMetrics(bubble_media::missingFont())
                                                .horizontalAdvance(bubble_media::missingText("audio")) + 1,
                                   missing)},
          {Type::Text, -1, QRect(0, 66 + missing, 120, 20)}},
         QSize(260, 86 + missing)},
    };
    for (const LayoutCase &c : cases) {
        const MediaGeometry g = mediaGeometry(c.media, c.text, 456, noRatio);
        EXPECT_EQ(g.blocks, c.blocks) << c.name;
        EXPECT_EQ(g.size, c.size) << c.name;
    }
}

TEST(BubbleMediaLayout, ThumbnailHeightsAndMinutes)
{
    EXPECT_EQ(thumbHeight(2.0, 260), 325) << "held at 1.25 times the width";
    EXPECT_EQ(thumbHeight(0.5, 260), 130);
    EXPECT_EQ(thumbHeight(std::nullopt, 260), 195);
    // Seconds are rounded before they are split, so 59.5 becomes 60 and shows as "1:00", not
    // "0:60". Minutes run on past the hour: 3600 is "60:00".
    const QList<std::pair<double, QString>> times = {
        {0.4, "0:00"}, {59.5, "1:00"}, {3600, "60:00"}, {75, "1:15"}, {65.6, "1:06"}};
    for (const auto &[seconds, text] : times)
        EXPECT_EQ(mmss(seconds), text) << seconds;
}

// A thread with attachments on real files, in the light theme.
class BubbleMediaTest : public ::testing::Test {
protected:
    BubbleMediaTest() : _language(QStringLiteral("en"))
    {
        installColors(&_view, AppColors::light());
        _view.resize(720, 900);
        _view.show();
    }

    // The format is passed explicitly, so the file is a PNG whatever its name. The single flat
    // colour lets a test recognise the drawn picture from one pixel.
    QString picture(const QString &name, QSize size)
    {
        const QString path = _dir.path(name);
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(0x3366CC));
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    // The conversation keeps the same key and title each time; only the messages change. Pending
    // events are run before returning, so that callers can look at the blocks straight away.
    void open(const QList<ThreadMessage> &messages)
    {
        ThreadConvo convo{QStringLiteral("+331"), QStringLiteral("Ana"), QString(), false, messages};
        _view.setInput({QStringLiteral("sms"), QString(), convo, std::nullopt});
        QCoreApplication::processEvents();
    }

    ThreadMessage with(const QString &text, QList<MediaItem> media)
    {
        ThreadMessage m = test::message("2024-03-01 10:00:00", QStringLiteral("reçu"), "+331", text);
        m.media = std::move(media);
        return m;
    }

    // A message without attachments gives an empty list. Callers mostly take value(0), which is
    // then null and stays null through qobject_cast, so a missing block fails an assertion instead
    // of reading out of range.
    QList<QWidget *> blocks(int index)
    {
        BubbleMedia *media = _view.list()->mediaOf(index);
        return media ? media->blockWidgets() : QList<QWidget *>();
    }

    // The order matters: members are built from top to bottom and destroyed in reverse, so the
    // language is set before the view exists, and the folder with its files outlives the view.
    test::ScopedLanguage _language;
    test::TempDir _dir;
    ThreadView _view;
};

TEST_F(BubbleMediaTest, TheLearnedRatioGivesTheFinalHeightOnTheNextBuild)
{
    const QString tall = picture("tall.png", {1000, 2000});
    const QString wide = picture("wide.png", {2000, 1000});
    open({with(stored::photo, {item("image", tall, "png")}),
          with(stored::photo, {item("image", wide, "png")})});
    ASSERT_EQ(blocks(0).size(), 1);
    // Nothing has read the file yet, so the image takes the height for an unknown ratio.
    EXPECT_EQ(blocks(0)[0]->size(), QSize(260, 195)) << "before the ratio is known";
    ASSERT_TRUE(QTest::qWaitFor([&] { return ThumbMemo::instance().ratio(tall)
                                             && ThumbMemo::instance().ratio(wide); }, 10000));
    // The list takes the new shapes on a later turn of the event loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return blocks(0)[0]->size() == QSize(260, 325)
                                             && blocks(1)[0]->size() == QSize(260, 130); }, 1000));
    // Repeats what was just waited for, because a failure here prints the actual size, while the
    // wait only tells true or false.
    EXPECT_EQ(blocks(0)[0]->size(), QSize(260, 325));
    EXPECT_EQ(blocks(1)[0]->size(), QSize(260, 130));
    EXPECT_EQ(_view.list()->textLabel(0), nullptr) << "the placeholder text is not shown";

    // Another conversation, then this one again: the thumbnails come back whole at once.
    open({with("hello", {})});
    open({with(stored::photo, {item("image", tall, "png")}),
          with(stored::photo, {item("image", wide, "png")})});
    // No wait comes between opening the conversation and these checks: size and picture must be
    // there at once, from what the first build learned.
    auto *thumb = qobject_cast<ImageThumb *>(blocks(0).value(0));
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(thumb->size(), QSize(260, 325));
    EXPECT_TRUE(thumb->resolved());
    EXPECT_TRUE(thumb->hasPicture());
    const QImage shown = test::renderAt2x(thumb, Qt::white);
    // The centre pixel has the file's own colour only if the picture itself was drawn.
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(0x3366CC));
}

TEST_F(BubbleMediaTest, ABrokenPictureKeepsThePlaceholderAndTextShowsUnderTheAttachments)
{
    const QString broken = _dir.path("broken.jpg");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    // The three messages cover a typed text under a picture, a placeholder text that the voice row
    // replaces, and a typed text under a voice message, which has to stay.
    open({with("Look at this", {item("image", broken)}),
          with(stored::voiceMessage, {item("audio", _dir.path("v.m4a"), "m4a")}),
          with("Listen", {item("audio", _dir.path("v.m4a"), "m4a")})});
    auto *thumb = qobject_cast<ImageThumb *>(blocks(0).value(0));
    ASSERT_NE(thumb, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return thumb->resolved(); }, 5000));
    // Leaves time for a late change, so that the checks for no picture and an unchanged size are
    // not made too early.
    QTest::qWait(200);
    EXPECT_FALSE(thumb->hasPicture());
    EXPECT_EQ(thumb->size(), QSize(260, 195));
    ASSERT_NE(_view.list()->textLabel(0), nullptr);
    EXPECT_TRUE(_view.list()->textLabel(0)->text().contains("Look at this"));
    // The thumbnail's position is mapped to the list's viewport first, as it is relative to its
    // own parent; adding its height of 195 gives its lower edge.
    EXPECT_GT(_view.list()->textLabel(0)->y(), thumb->mapTo(_view.list()->viewport(), QPoint()).y() + 195);
    EXPECT_EQ(_view.list()->textLabel(1), nullptr) << "the voice placeholder is hidden";
    ASSERT_NE(_view.list()->textLabel(2), nullptr);
}

TEST_F(BubbleMediaTest, FileTilesAndSaveButtons)
{
    const QString bill = _dir.write("f", "%PDF-1.4\n%\xE2\xE3\n1 0 obj\n");
    // The length is given because the content starts with NULs, at which a plain string would end.
    // The literal is split because the "f" after \x14 would otherwise be read as another
    // hexadecimal digit.
    const QString movie = _dir.write("m", QByteArray("\0\0\0\x14" "ftypqt  ", 12));
    open({with(stored::file, {item("file", bill, "pdf", "Bill.pdf"),
                              item("video", movie, "mov", "", 65.6),
                              item("image", _dir.path("p"), "png")})});
    // Images come first whatever the order of the attachments, so the picture attached last is
    // block 0, the file block 1 and the video block 2.
    const QList<QWidget *> shown = blocks(0);
    ASSERT_EQ(shown.size(), 3);
    auto *file = qobject_cast<FileTile *>(shown[1]);
    auto *video = qobject_cast<FileTile *>(shown[2]);
    ASSERT_TRUE(file && video);
    EXPECT_EQ(file->title(), "Bill.pdf");
    // The end of the detail line depends on the file's first bytes, which are read after the tile
    // is built.
    ASSERT_TRUE(QTest::qWaitFor([&] { return file->settled() && video->settled(); }, 5000));
    EXPECT_EQ(file->detail(), "PDF · Open");
    EXPECT_EQ(video->title(), "Video");
    EXPECT_EQ(video->detail(), "MOV · 1:06 · Open");

    // The signal carries the message first and the attachment second, which is how the checks
    // below index its arguments.
    QSignalSpy saved(&_view, &ThreadView::saveRequested);
    file->saveButton()->click();
    shown[0]->findChild<SaveButton *>()->click();
    ASSERT_EQ(saved.count(), 2);
    EXPECT_EQ(saved[0][1].value<MediaItem>().name, "Bill.pdf");
    EXPECT_EQ(saved[1][1].value<MediaItem>().kind, "image");
    EXPECT_EQ(saved[0][0].value<ThreadMessage>().text, stored::file);
}

// The line under a file's name says what a click does: only a document or medium whose first
// bytes are of the kind its extension names is opened; anything else (a desktop entry, a page
// named as text or as a PDF) can only be saved, and says so.
TEST_F(BubbleMediaTest, FileTilesSayWhatAClickDoes)
{
    QImage dot(4, 4, QImage::Format_RGB32);
    dot.fill(Qt::red);
    const QString png = _dir.path("png");
    ASSERT_TRUE(dot.save(png, "PNG"));
    // The extension and name shown are separate from the name on disk, so each case decides on its
    // own what the file claims to be and what it holds.
    const struct {
        const char *name;
        MediaItem item;
        QString detail;
        bool opens;
    } cases[] = {
        {"a text that begins like a web page",
         item("file", _dir.write("page.txt", "  <!DOCTYPE html><script>x()</script>"), "txt",
              "notes.txt"),
         "TXT · Save only", false},
        {"a PDF without its signature",
         item("file", _dir.write("fake.pdf", "<html><script>x()</script></html>"), "pdf", "Bill.pdf"),
         "PDF · Save only", false},
        {"an ordinary PDF", item("file", _dir.write("real.pdf", "%PDF-1.7\n"), "pdf", "Bill.pdf"),
         "PDF · Open", true},
        {"an ordinary text", item("file", _dir.write("real.txt", "see you at 8 <3"), "txt", "a.txt"),
         "TXT · Open", true},
        {"a picture sent as a file", item("file", png, "png", "dot.png"), "PNG · Open", true},
        {"a picture that is not one", item("file", _dir.write("fake.png", "GIF89a"), "png", "x.png"),
         "PNG · Save only", false},
        {"a desktop entry",
         item("file", _dir.write("entry", "[Desktop Entry]\nExec=sh\n"), "desktop", "Invoice.desktop"),
         "DESKTOP · Save only", false},
        {"a file that cannot be read", item("file", _dir.path("gone.pdf"), "pdf", "Gone.pdf"),
         "PDF · Save only", false},
    };
    QList<MediaItem> media;
    for (const auto &c : cases)
        media.append(c.item);
    open({with(stored::file, media)});
    const QList<QWidget *> shown = blocks(0);
    // With no image and no missing attachment among the items, the blocks keep their order and
    // shown[i] belongs to cases[i]. The unreadable file has a path, so it still gets a tile. The
    // assertion also keeps the loop below in range.
    ASSERT_EQ(shown.size(), qsizetype(std::size(cases)));
    BubbleMedia *bubble = _view.list()->mediaOf(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bubble->picturesSettled(); }, 5000))
        << "a capture waits until every line says what a click does";
    QSignalSpy saved(&_view, &ThreadView::saveRequested);
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].name);
        auto *tile = qobject_cast<FileTile *>(shown[i]);
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(tile->detail(), cases[i].detail);
        // A file that can only be saved is saved at once, without being looked at again.
        const qsizetype before = saved.count();
        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(20, 10));
        // Only the tiles that cannot be opened are checked for a save; for the others the click is
        // made but its effect is not looked at.
        if (!cases[i].opens) {
            EXPECT_EQ(saved.count(), before + 1);
            EXPECT_EQ(saved.last()[1].value<MediaItem>().name, cases[i].item.name);
        }
    }

    // Built again, the tiles know at once.
    open({with("hello", {})});
    open({with(stored::file, media)});
    const QList<QWidget *> again = blocks(0);
    ASSERT_EQ(again.size(), qsizetype(std::size(cases)));
    // Read without waiting for the tiles to settle, so the answers have to come from the first
    // build.
    for (qsizetype i = 0; i < again.size(); ++i)
        EXPECT_EQ(qobject_cast<FileTile *>(again[i])->detail(), cases[i].detail) << cases[i].name;
}

// A name from the backup shows as what it is: the bidirectional controls that would show
// "doc\u202Egpj.exe" as "docexe.jpg" go from every name the thread shows.
TEST_F(BubbleMediaTest, AttachmentAndSenderNamesShowWithoutBidirectionalControls)
{
    const QString doc = _dir.write("doc", "MZ");
    ThreadMessage m = with(stored::file, {item("file", doc, "exe", QStringLiteral("doc\u202Egpj.exe"))});
    // Holds an isolate and an embedding with their closing marks. Only the marks go; the space
    // between the two words stays, which gives "Ana o".
    m.name = QStringLiteral("\u2067Ana\u2069 \u202Bo\u202C");
    // Built by hand because open() passes false where this conversation needs true.
    ThreadConvo convo{QStringLiteral("+331"), QStringLiteral("Ana"), QString(), true, {m}};
    _view.setInput({QStringLiteral("sms"), QString(), convo, std::nullopt});
    QCoreApplication::processEvents();
    auto *tile = qobject_cast<FileTile *>(blocks(0).value(0));
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->title(), "docgpj.exe");
    // Checked without a wait: the line for this extension is right as soon as the tile is built.
    EXPECT_EQ(tile->detail(), "EXE · Save only");
    EXPECT_EQ(senderLabel(m), "Ana o");
}

// The runner's player as a script, answering through the process's audio controller.
class VoiceRowTest : public BubbleMediaTest {
protected:
    VoiceRowTest()
    {
        // The handler keeps a pointer to this fixture, so it must not be called once the fixture
        // is gone; the destructor sees to that.
        _registry.setHandler(QString::fromLatin1(AudioController::kChannel),
                             [this](const MethodCall &call, const MethodResult &result) {
                                 // A refused start returns before _playing changes, so a later
                                 // "state" call does not report a track as running.
                                 if (call.method == u"play" && _fail)
                                     return result.error("play", "format non pris en charge");
                                 if (call.method == u"play" || call.method == u"resume")
                                     _playing = true;
                                 if (call.method == u"pause" || call.method == u"stop")
                                     _playing = false;
                                 // The position never moves: 12 seconds of 80 at every call, so
                                 // the tests can expect exactly "0:12" and a bar at 12 / 80 =
                                 // 0.15.
                                 if (call.method == u"state")
                                     return result.success(QVariantMap{{"playing", _playing},
                                                                       {"position", 12.0},
                                                                       {"duration", 80.0}});
                                 // Starting a track answers with its length in seconds; the other
                                 // calls answer with an empty value.
                                 result.success(call.method == u"play" ? QVariant(80.0) : QVariant());
                             });
        AudioController::instance().setChannels(&_registry);
    }
    // The controller outlives the fixture. It is stopped while the scripted player can still
    // answer, then detached, because the registry it points to is destroyed right after.
    ~VoiceRowTest() override
    {
        AudioController::instance().stop();
        AudioController::instance().setChannels(nullptr);
    }

    // The content is no real audio. That is enough for the scripted player, and it serves as a
    // file from which no length can be learned.
    QString voice(const QString &name)
    {
        const QString path = _dir.path(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("voice");
        return path;
    }

    ChannelRegistry _registry;
    bool _playing = false;
    // Read at each call, so a test can set it after the fixture is built, as long as it does so
    // before the click.
    bool _fail = false;
};

TEST_F(VoiceRowTest, RowsFollowTheOneController)
{
    // MP3 goes to the player as it is: the scripted player takes any bytes.
    const QString first = voice("a.mp3");
    const QString second = voice("b.mp3");
    open({with(stored::voiceMessage, {item("audio", first, "mp3", {}, 75)}),
          with(stored::voiceMessage, {item("audio", second, "mp3", {}, 30)})});
    auto *a = qobject_cast<VoiceRow *>(blocks(0).value(0));
    auto *b = qobject_cast<VoiceRow *>(blocks(1).value(0));
    ASSERT_TRUE(a && b);
    // Not playing, a row shows the length stored with its message: 75 seconds is "1:15".
    EXPECT_EQ(a->timeText(), "1:15");
    EXPECT_FALSE(a->bar()->active()) << "no thumb and no seeking while not playing";
    EXPECT_FALSE(a->showsPause());

    QTest::mouseClick(a->playButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->showsPause(); }, 5000));
    EXPECT_EQ(a->timeText(), "0:12") << "the running position";
    EXPECT_TRUE(a->bar()->active());
    EXPECT_DOUBLE_EQ(a->bar()->value(), 12.0 / 80.0);
    // The second row still shows its own 30 seconds, although the one controller is now running
    // the first track.
    EXPECT_EQ(b->timeText(), "0:30");

    QTest::mouseClick(b->playButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return b->showsPause(); }, 5000));
    EXPECT_FALSE(a->showsPause()) << "starting another track resets the first row";
    // Back to the stored 75 seconds, not the 12 or 80 that the player reported.
    EXPECT_EQ(a->timeText(), "1:15");
    EXPECT_FALSE(a->bar()->active());
}

TEST_F(VoiceRowTest, APlaybackFailureIsShownInTheSnackBar)
{
    QWidget window;
    installColors(&window, AppColors::light());
    window.resize(720, 900);
    auto *bars = new SnackBarHost(&window);
    // The view is moved into the window that holds the snack bar host, where the failure is
    // expected to show.
    _view.setParent(&window);
    window.show();
    _fail = true;
    open({with(stored::voiceMessage, {item("audio", voice("c.mp3"), "mp3", {}, 5)})});
    auto *row = qobject_cast<VoiceRow *>(blocks(0).value(0));
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row->playButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !test::shownSnackText(*bars).isEmpty(); }, 5000));
    EXPECT_EQ(test::shownSnackText(*bars), "Can't play: format non pris en charge");
    EXPECT_FALSE(row->showsPause());
    // The view is a member of the fixture, while the window is local and deletes its children when
    // it goes. Taking the view out first keeps it from being destroyed twice.
    _view.setParent(nullptr);
}

// The Messages app stores no length for its recordings: the row shows none rather than "0:00",
// then the file's own length once the probe tells it; a file that tells nothing keeps none.
TEST_F(VoiceRowTest, AVoiceMessageWithoutStoredLengthLearnsItFromItsFile)
{
    const QString recorded = _dir.path("Audio Message.m4a");
    QProcess encode;
    // Encodes three seconds of a sine tone as AAC, so that the file has a real length to be read.
    // The test needs ffmpeg at this path and stops at the assertion below without it.
    encode.start(QStringLiteral("/usr/bin/ffmpeg"),
                 {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=3", "-c:a", "aac",
                  "-f", "ipod", recorded});
    ASSERT_TRUE(encode.waitForFinished(60000) && encode.exitCode() == 0);
    open({with(stored::voiceMessage, {item("audio", recorded, "m4a")}),
          with(stored::voiceMessage, {item("audio", voice("d.m4a"), "m4a")})});
    auto *known = qobject_cast<VoiceRow *>(blocks(0).value(0));
    auto *unknown = qobject_cast<VoiceRow *>(blocks(1).value(0));
    ASSERT_TRUE(known && unknown);
    // Checked before the probe need have answered: an unknown length must not pass for a length of
    // zero.
    EXPECT_NE(known->timeText(), "0:00");
    ASSERT_TRUE(QTest::qWaitFor([&] { return known->timeText() == "0:03"; }, 30000))
        << known->timeText().toStdString();
    // Gives the probe of the second file time to answer as well, so that the empty text is not
    // merely a text that has yet to change.
    QTest::qWait(200);
    EXPECT_EQ(unknown->timeText(), "");
    EXPECT_FALSE(unknown->bar()->active());
}

}  // namespace
}  // namespace lumaret
