#include "screens/report/report_fixture.h"
#include "screens/report/report_rows.h"
#include "screens/report/report_evidence.h"
#include "screens/report/report_screen.h"
#include "screens/thread/messages_view.h"
#include "screens/thread/thread_list.h"
#include "screens/thread/thread_view.h"
#include "widgets/evidence_panel/evidence_dialog.h"
#include "widgets/overlays/modal_host.h"
#include "widgets/ui/ui_test_support.h"

#include "support/temp_home.h"

#include <QElapsedTimer>
#include <numeric>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace lumaret;
using namespace lumaret::test;

namespace {

const QString kLong = QStringLiteral("+331");
const QString kShort = QStringLiteral("+332");

// 200 messages with one contact, a minute apart, and 3 with another.
ReportData twoConversations()
{
    ReportData d;
    const QDateTime start(QDate(2024, 3, 1), QTime(8, 0));
    for (int i = 0; i < 200; ++i)
        d.sms.append(sms(start.addSecs(60 * i).toString("yyyy-MM-dd HH:mm:ss"), kLong, kLong,
                         QStringLiteral("Message %1").arg(i + 1), "Ana"));
    for (int i = 0; i < 3; ++i)
        d.sms.append(sms(start.addDays(1).addSecs(60 * i).toString("yyyy-MM-dd HH:mm:ss"), kShort,
                         kShort, QStringLiteral("Bo %1").arg(i + 1), "Bo"));
    return d;
}

// Whether the image holds a patch of exactly that colour (a picture drawn in it, not a
// placeholder).
bool shows(const QImage &image, QColor colour)
{
    int found = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            found += image.pixelColor(x, y) == colour;
    return found > 100;
}

class MessageCaptureTest : public ::testing::Test {
protected:
    ReportScreen *open(ReportData data, MessageCaptureTiming timing = {10, 10})
    {
        _shown = std::make_unique<ShownReport>(std::move(data), timing);
        _screen = _shown->screen.get();
        return _screen;
    }

    ThreadView *thread() const { return _screen->messagesView()->thread(); }

    QByteArray wait(QFuture<QByteArray> future)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 10000));
        return future.isFinished() ? future.result() : QByteArray();
    }

    ScopedLanguage _en{"en"};
    std::unique_ptr<ShownReport> _shown;
    ReportScreen *_screen = nullptr;
};

TEST_F(MessageCaptureTest, ShowsTheMessageAmongItsNeighboursWithTheFiltersCleared)
{
    ReportScreen *s = open(twoConversations());
    s->openKey(kShort);
    s->setKind("text");
    s->setSearch("bo");
    s->setDate(true, localDay(2024, 3, 2));

    QFuture<QByteArray> png = s->captureMessage("sms", kLong, 5);
    // While the capture runs, the thread holds messages 1 to 36, the 6th of them in view.
    ASSERT_TRUE(QTest::qWaitFor([&] { return thread()->model()->rowCount() == 36; }, 5000));
    EXPECT_EQ(thread()->threadMessages().first().text, "Message 1");
    EXPECT_EQ(thread()->threadMessages().last().text, "Message 36");
    EXPECT_EQ(thread()->model()->headerCount(), 200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return thread()->list()->itemRect(5).has_value(); }, 5000));
    const QRect item = *thread()->list()->itemRect(5);
    EXPECT_GE(item.top(), 0);
    EXPECT_LE(item.bottom(), thread()->list()->viewport()->height());

    const QImage image = QImage::fromData(wait(png), "PNG");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), thread()->width() * 2);
    EXPECT_LE(image.height(), thread()->height() * 2);
    EXPECT_EQ(thread()->model()->rowCount(), 200) << "the window goes with the capture";
    const ReportState &state = s->state();
    EXPECT_EQ(state.openKey, kLong);
    EXPECT_EQ(state.search, "");
    EXPECT_EQ(s->toolbar()->searchField()->text(), "");
    EXPECT_EQ(state.kind, "all");
    EXPECT_FALSE(state.from || state.to);
    EXPECT_EQ(s->messagesView()->openKey(), kLong);
}

TEST_F(MessageCaptureTest, AMessageInTheMiddleIsCentred)
{
    ReportScreen *s = open(twoConversations());
    QFuture<QByteArray> png = s->captureMessage("sms", kLong, 100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return thread()->model()->rowCount() == 61; }, 5000));
    EXPECT_EQ(thread()->threadMessages()[30].text, "Message 101");
    ASSERT_TRUE(QTest::qWaitFor([&] { return thread()->list()->itemRect(30).has_value(); }, 5000));
    const int middle = thread()->list()->viewport()->height() / 2;
    EXPECT_NEAR(thread()->list()->itemRect(30)->center().y(), middle, 12);
    EXPECT_FALSE(wait(png).isEmpty());
}

// Whether the image's pixel rows [from, to) are all the background, but for the pixels in skip.
bool plainRows(const QImage &image, int from, int to, QColor background, QRect skip = {})
{
    if (from < 0 || to > image.height() || from >= to)
        return false;
    for (int y = from; y < to; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background.rgb() && !skip.contains(x, y))
                return false;
    return true;
}

// An image of the thread shows no scroll bar and only whole messages: the message that the
// bottom edge cuts and the one the top edge cuts are left out, and the messages shown sit
// between bands of plain background under the header and at the bottom.
TEST_F(MessageCaptureTest, TheImageHasNoScrollBarAndShowsOnlyWholeMessages)
{
    ReportScreen *s = open(twoConversations());
    s->openKey(kLong);
    ThreadList *list = thread()->list();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->settled() && list->itemRect(199); }, 5000));
    ASSERT_TRUE(list->verticalScrollBar()->isVisible());
    const int view = list->viewport()->height();
    const auto cutAt = [&](int edge) {
        for (auto it = list->bubbles().cbegin(); it != list->bubbles().cend(); ++it) {
            const std::optional<QRect> item = list->itemRect(it.key());
            if (item && item->top() < edge && item->bottom() >= edge)
                return true;
        }
        return false;
    };
    // Moved until both edges cut a message.
    for (int step = 0; step < 60 && !(cutAt(view) && cutAt(0)); ++step)
        list->scrollByPixels(7);
    ASSERT_TRUE(cutAt(view) && cutAt(0));

    const QImage image = s->threadImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(list->verticalScrollBar()->isVisible()) << "the bar comes back after the image";
    const ThreadList::CaptureFrame frame = list->captureFrame();
    const int listTop = list->viewport()->mapTo(thread(), QPoint(0, 0)).y();
    const int gap = ThreadList::kCaptureGap;
    EXPECT_EQ(qRound(image.height() / image.devicePixelRatio()),
              listTop + gap + frame.bottom - frame.top + gap);
    // Every message whose item meets the rows shown lies whole inside them.
    for (auto it = list->bubbles().cbegin(); it != list->bubbles().cend(); ++it) {
        const QRect item = *list->itemRect(it.key());
        if (item.bottom() >= frame.top && item.top() < frame.bottom) {
            EXPECT_TRUE(item.bottom() < frame.bottom && it.value().top() >= frame.top)
                << "message " << it.key();
        }
    }
    const QColor background = AppColorsX::c(thread()).background;
    // The day chip floats at its place under the header.
    const QWidget *chip = list->dayChip();
    ASSERT_TRUE(chip->isVisible());
    const QRect chipPixels(2 * chip->x(), 2 * (listTop + chip->y()), 2 * chip->width(),
                           2 * chip->height());
    EXPECT_FALSE(plainRows(image, chipPixels.top(), chipPixels.bottom(), background));
    EXPECT_TRUE(plainRows(image, 2 * listTop, 2 * (listTop + gap), background, chipPixels));
    EXPECT_FALSE(plainRows(image, 2 * (listTop + gap), image.height() - 2 * gap, background));
    EXPECT_TRUE(plainRows(image, image.height() - 2 * gap, image.height(), background));
    // Where the bar was, the thread's background.
    const int barX = list->verticalScrollBar()->mapTo(thread(), QPoint(0, 0)).x()
                     + list->verticalScrollBar()->width() / 2;
    for (int y = 2 * listTop; y < image.height(); y += 16)
        EXPECT_EQ(image.pixel(2 * barX, y), background.rgb()) << y;
}

TEST_F(MessageCaptureTest, MessagesOutsideTheConversationAndEmptyCategories)
{
    ReportData data = twoConversations();
    data.whatsapp.clear();
    ReportScreen *s = open(data);
    // A row of another conversation: no window, the conversation shown from its newest message.
    QFuture<QByteArray> png = s->captureMessage("sms", kLong, 201);
    EXPECT_FALSE(wait(png).isEmpty());
    EXPECT_EQ(thread()->model()->rowCount(), 200);
    EXPECT_EQ(s->messagesView()->openKey(), kLong);
    // No conversation has the key: the report falls back to its first conversation.
    EXPECT_FALSE(wait(s->captureMessage("sms", "nobody", 0)).isEmpty());
    // A category without conversations has no thread to render.
    EXPECT_TRUE(wait(s->captureMessage("whatsapp", "chat", 0)).isEmpty());
    EXPECT_EQ(s->state().cat, "whatsapp");
}

TEST_F(MessageCaptureTest, WaitsForThePicturesInViewAndNoLongerThanThat)
{
    // Two pictures, on the captured message and the one before it; limits far longer than the
    // test waits.
    test::TempDir dir;
    const QList<QColor> colours{QColor(0xE0, 0x10, 0x10), QColor(0x10, 0xA0, 0x10)};
    ReportData d = twoConversations();
    for (int k = 0; k < colours.size(); ++k) {
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(colours[k]);
        const QString path = dir.path(QStringLiteral("picture-%1.png").arg(k));
        ASSERT_TRUE(picture.save(path, "PNG"));
        d.sms[9 + k].media = {MediaItem{QStringLiteral("image"), path, QStringLiteral("png"), {}, {}}};
    }
    ReportScreen *s = open(d, {30000, 30000});
    // Tall enough for both pictures to be whole around the centred one.
    _shown->host.resize(1100, 1100);
    s->resize(1100, 1100);
    QElapsedTimer clock;
    clock.start();
    const QImage image = QImage::fromData(wait(s->captureMessage("sms", kLong, 10)), "PNG");
    ASSERT_FALSE(image.isNull());
    EXPECT_LT(clock.elapsed(), 10000);
    for (const QColor &colour : colours)
        EXPECT_TRUE(shows(image, colour)) << qPrintable(colour.name());
}

// Dossiers built through a selection file, as the screenshot mode builds them, with each
// capture kept as the dossier receives it.
class DossierCaptures : public MessageCaptureTest {
protected:
    static constexpr int kItems = 7;

    // Captures of the messages named by `rows` (indexes into data.sms, one conversation), the
    // report in a window of that size.
    QList<QImage> build(ReportData data, const QList<int> &rows, QSize window = {1100, 1000})
    {
        open(std::move(data), {15000, 15000});
        _modalHost = nullptr;
        return buildHere(rows, window);
    }

    // The same over the report already open, in a window of that size or as it is.
    QList<QImage> buildHere(const QList<int> &rows, std::optional<QSize> window = std::nullopt)
    {
        ReportScreen *s = _screen;
        const ReportData &data = s->state().data->data();
        QJsonArray selection;
        for (int row : rows)
            selection.append(QJsonObject{{"at", data.sms[row].datetime.text().left(16)},
                                         {"cat", "sms"},
                                         {"match", data.sms[row].text}});
        const QString select = dir.path(QStringLiteral("select.json"));
        QFile file(select);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(selection).toJson());
        file.close();
        // The limits only matter when something is stuck: captures go on once settled.
        if (window) {
            _shown->host.resize(*window);
            s->resize(*window);
        }
        if (!_modalHost)
            _modalHost = new ModalHost(&_shown->host);
        ModalHost *host = _modalHost;
        EvidenceBuilderSetup setup;
        setup.sources = evidenceSources(s->state().data);
        for (const EvidenceSource &source : std::as_const(setup.sources))
            setup.preselected.insert(source.identity());
        auto images = std::make_shared<QList<QImage>>();
        setup.capture = [s, images, capture = evidenceCapture(s)](const EvidenceSource &source,
                                                                   const AiMessage &m) {
            return capture(source, m).then(s, [images](const QByteArray &png) {
                    images->append(QImage::fromData(png, "PNG"));
                    return png;
                });
        };
        setup.snapshot = SnapshotSettings{};
        auto *dialog = new EvidenceDialog(std::move(setup), &_shown->host);
        host->open(dialog, ModalOptions{false, false}, [](const QVariant &) {});
        bool read = false;
        dialog->buildFromSelection(select, [&read](bool ok) { read = ok; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return read; }, 5000));
        EXPECT_EQ(dialog->state().items.size(), rows.size());
        dialog->build(dir.path(QStringLiteral("dossier.pdf")));
        if (_stopAfter > 0) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return images->size() >= _stopAfter; }, 30000));
            dialog->cancelBuild();
            EXPECT_EQ(dialog->state().step, EvidenceStep::Review);
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->state().step == EvidenceStep::Done; }, 30000));
        }
        if (ModalRoute *route = ModalRoute::of(dialog))
            route->close();
        QTest::qWait(50);
        return *images;
    }

    // Rows under the header and at the bottom of the image are plain background; between
    // them something is shown.
    void expectWholeEdges(const QImage &image, bool cutAtBottom = false)
    {
        ASSERT_FALSE(image.isNull());
        const QColor background = AppColorsX::c(thread()).background;
        const int listTop = thread()->list()->viewport()->mapTo(thread(), QPoint(0, 0)).y();
        const int band = 2 * ThreadList::kCaptureGap;
        EXPECT_TRUE(plainRows(image, 2 * listTop, 2 * listTop + band, background)) << "top";
        if (!cutAtBottom) {
            EXPECT_TRUE(plainRows(image, image.height() - band, image.height(), background))
                << "bottom";
        }
        EXPECT_FALSE(plainRows(image, 2 * listTop + band, image.height() - band, background));
    }

    TempDir dir;
    QPointer<ModalHost> _modalHost;
    int _stopAfter = 0;  // when set, the build is cancelled after that many captures
};

QColor pictureColour(int k)
{
    return QColor::fromHsv((k * 37) % 360, 230, 200);
}

// The bounding box of the pixels of each colour of the image.
QHash<QRgb, QRect> colourBoxes(const QImage &image)
{
    QHash<QRgb, QRect> boxes;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            QRect &box = boxes[line[x] | 0xFF000000u];
            box |= QRect(x, y, 1, 1);
        }
    }
    return boxes;
}

TEST_F(DossierCaptures, TextCapturesStartAndEndOnWholeMessages)
{
    // Messages of one to nine lines, in both directions, a new day every seventh one.
    ReportData d;
    const QDateTime start(QDate(2024, 3, 1), QTime(8, 0));
    for (int i = 0; i < 120; ++i) {
        QStringList lines;
        for (int l = 0; l <= (i * 7) % 9; ++l)
            lines.append(QStringLiteral("Line %1 of message %2").arg(l + 1).arg(i + 1));
        SmsRow row = sms(start.addSecs(3600 * 4 * i + 60 * (i % 7)).toString("yyyy-MM-dd HH:mm:ss"),
                         kLong, kLong, lines.join(u'\n'), "Ana");
        if (i % 3 == 0)
            row.direction = messageDirection(true);
        d.sms.append(row);
    }
    QList<int> rows;
    for (int k = 0; k < kItems; ++k)
        rows.append(k * 119 / (kItems - 1));
    const QList<QImage> images = build(d, rows);
    ASSERT_EQ(images.size(), kItems);
    for (int k = 0; k < kItems; ++k) {
        SCOPED_TRACE("capture of message " + std::to_string(rows[k] + 1));
        expectWholeEdges(images[k]);
    }
}

// Every picture shown is whole (its box as high as its proportions say), the captured one among
// them; a message taller than the view is shown from its top.
TEST_F(DossierCaptures, PictureCapturesShowWholePicturesAndTheCapturedOne)
{
    ReportData d;
    const QDateTime start(QDate(2024, 3, 1), QTime(8, 0));
    QList<QSize> sizes;
    const auto picture = [&](int k) {
        const QSize size = k % 3 == 0 ? QSize(90, 120) : QSize(160, 90 + 10 * (k % 4));
        QImage image(size, QImage::Format_RGB32);
        image.fill(pictureColour(k));
        const QString path = dir.path(QStringLiteral("picture-%1.png").arg(k));
        EXPECT_TRUE(image.save(path, "PNG"));
        sizes.append(size);
        return MediaItem{QStringLiteral("image"), path, QStringLiteral("png"), {}, {}};
    };
    for (int i = 0; i < 40; ++i) {
        SmsRow row = sms(start.addSecs(3600 * i).toString("yyyy-MM-dd HH:mm:ss"), kLong, kLong,
                         QStringLiteral("Photo %1").arg(i + 1), "Ana");
        row.direction = messageDirection(i % 2 == 1);
        row.media = {picture(i)};
        d.sms.append(row);
    }
    // One message of twenty pictures, taller than the view.
    SmsRow album = sms(start.addSecs(3600 * 40).toString("yyyy-MM-dd HH:mm:ss"), kLong, kLong,
                       QStringLiteral("Album"), "Ana");
    for (int k = 40; k < 60; ++k)
        album.media.append(picture(k));
    d.sms.append(album);
    const QList<int> rows = {0, 7, 12, 21, 33, 39, 40};
    const QList<QImage> images = build(d, rows);
    ASSERT_EQ(images.size(), rows.size());
    for (qsizetype c = 0; c < images.size(); ++c) {
        SCOPED_TRACE("capture of message " + std::to_string(rows[c] + 1));
        const bool tall = rows[c] == 40;
        expectWholeEdges(images[c], tall);
        const int target = tall ? 40 : rows[c];
        const QHash<QRgb, QRect> boxes = colourBoxes(images[c].convertToFormat(QImage::Format_RGB32));
        EXPECT_TRUE(boxes.contains(pictureColour(target).rgb())) << "the captured picture";
        for (int k = 0; k < (tall ? 41 : 40); ++k) {
            const QRect box = boxes.value(pictureColour(k).rgb());
            if (box.isEmpty())
                continue;
            const double ratio = std::min(1.25, double(sizes[k].height()) / sizes[k].width());
            EXPECT_NEAR(box.height(), box.width() * ratio, 6) << "picture " << k;
        }
    }
}

// A photo conversation: messages of one picture each, portrait and landscape, in both
// directions, with a line of text.
ReportData photoThread(TempDir &dir, int count)
{
    ReportData d;
    const QDateTime start(QDate(2024, 3, 1), QTime(8, 0));
    for (int i = 0; i < count; ++i) {
        const QSize size = i % 3 == 0 ? QSize(90, 120) : QSize(160, 90 + 10 * (i % 4));
        QImage image(size, QImage::Format_RGB32);
        image.fill(pictureColour(i));
        const QString path = dir.path(QStringLiteral("photo-%1.png").arg(i));
        EXPECT_TRUE(image.save(path, "PNG"));
        SmsRow row = sms(start.addSecs(3600 * i).toString("yyyy-MM-dd HH:mm:ss"), kLong, kLong,
                         QStringLiteral("Photo %1").arg(i + 1), "Ana");
        row.direction = messageDirection(i % 2 == 1);
        row.media = {MediaItem{QStringLiteral("image"), path, QStringLiteral("png"), {}, {}}};
        d.sms.append(row);
    }
    return d;
}

int medianHeight(const QList<QImage> &images)
{
    QList<int> heights;
    for (const QImage &image : images)
        heights.append(image.height());
    std::sort(heights.begin(), heights.end());
    return heights.isEmpty() ? 0 : heights[heights.size() / 2];
}

// A dossier is a document: its captures hold the same context in a small window as in a large
// one (not the few messages that a small window shows), each starting and ending on whole
// messages.
TEST_F(DossierCaptures, CapturesDoNotDependOnTheWindowSize)
{
    const QList<int> rows = {2, 9, 16, 23, 30};
    QHash<int, QList<QImage>> bySize;
    for (const QSize window : {QSize(900, 600), QSize(1600, 1000)}) {
        SCOPED_TRACE(window.width());
        bySize[window.width()] = build(photoThread(dir, 34), rows, window);
        const QList<QImage> &images = bySize[window.width()];
        ASSERT_EQ(images.size(), rows.size());
        for (qsizetype c = 0; c < images.size(); ++c) {
            SCOPED_TRACE("capture of message " + std::to_string(rows[c] + 1));
            expectWholeEdges(images[c]);
            const QHash<QRgb, QRect> boxes = colourBoxes(images[c].convertToFormat(QImage::Format_RGB32));
            EXPECT_TRUE(boxes.contains(pictureColour(rows[c]).rgb())) << "the captured picture";
            // A neighbour too.
            int pictures = 0;
            for (int k = 0; k < 34; ++k)
                pictures += boxes.contains(pictureColour(k).rgb());
            EXPECT_GE(pictures, 2);
        }
    }
    const int small = medianHeight(bySize[900]);
    const int large = medianHeight(bySize[1600]);
    EXPECT_GE(small, 0.8 * large) << small << " against " << large;
    EXPECT_EQ(bySize[900].first().width(), bySize[1600].first().width());
}

// Where the first message in view of a thread is, and how far down its item starts.
std::pair<int, int> firstInView(ThreadList *list)
{
    for (auto it = list->bubbles().cbegin(); it != list->bubbles().cend(); ++it) {
        const std::optional<QRect> item = list->itemRect(it.key());
        if (item && item->bottom() >= 0)
            return {it.key(), item->top()};
    }
    return {-1, 0};
}

// The dossier's captures, finished or cancelled, leave the open conversation where the user left
// it: the same message first in view, at the same place, and the same messages.
TEST_F(DossierCaptures, TheOpenConversationStaysWhereTheUserLeftIt)
{
    ReportScreen *s = open(twoConversations(), {15000, 15000});
    s->openKey(kLong);
    ThreadList *list = thread()->list();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->settled() && list->itemRect(199); }, 5000));
    list->jumpTo(120);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->settled(); }, 5000));
    QTest::qWait(20);
    const std::pair<int, int> before = firstInView(list);
    ASSERT_GT(before.first, 100);
    ASSERT_LT(before.first, 125);
    const QList<int> rows = {4, 60, 190};
    for (int stopAfter : {0, 1}) {
        SCOPED_TRACE(stopAfter ? "cancelled" : "finished");
        _stopAfter = stopAfter;
        const QList<QImage> images = buildHere(rows);
        EXPECT_EQ(images.size(), stopAfter ? 1 : rows.size());
        QTest::qWait(50);
        EXPECT_EQ(s->messagesView()->openKey(), kLong);
        EXPECT_EQ(thread()->model()->rowCount(), 200);
        EXPECT_EQ(firstInView(list), before);
    }
}

// How much ink each column of `band` holds: the darkening of its pixels against the band's
// first one.
QList<int> inkProfile(const QImage &image, const QRect &band)
{
    const int background = image.pixelColor(band.topLeft()).lightness();
    QList<int> ink(band.width(), 0);
    for (int x = band.left(); x <= band.right(); ++x) {
        for (int y = band.top(); y <= band.bottom(); ++y)
            ink[x - band.left()] += std::max(0, background - image.pixelColor(x, y).lightness());
    }
    return ink;
}

// A thread whose name starts in Hebrew is titled in its captures as on screen: the image the
// capture draws is the screen's pixel for pixel at the screen's ratio, and the report's and the
// dossier's captures put the title's words where the screen does.
TEST_F(MessageCaptureTest, TheTitleIsTheScreens)
{
    ReportData d;
    for (int i = 0; i < 3; ++i)
        d.sms.append(sms(QStringLiteral("2024-03-01 08:0%1:00").arg(i), kShort, kShort,
                         QStringLiteral("Salut %1").arg(i), QStringLiteral("בוב הולדאוט Bob")));
    ReportScreen *s = open(std::move(d));
    s->openKey(kShort);
    ASSERT_TRUE(QTest::qWaitFor([&] { return thread()->list()->settled(); }, 5000));
    QTest::qWait(20);
    const QImage screen = thread()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(screen.devicePixelRatio(), 1.0);
    const QRect title(0, 0, thread()->captureButton()->geometry().left() - 8,
                      thread()->captureButton()->parentWidget()->height());
    const QImage drawn = thread()->captureImage(1.0).convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(screen.copy(title) == drawn.copy(title));

    // The captures are drawn at twice the screen's ratio: halved, their title's ink falls in
    // the screen's columns (words in another order would not).
    const QList<int> shown = inkProfile(screen, title);
    const int total = std::accumulate(shown.cbegin(), shown.cend(), 0);
    ASSERT_GT(total, 0);
    for (CaptureView view : {CaptureView::Report, CaptureView::Dossier}) {
        SCOPED_TRACE(view == CaptureView::Report ? "report" : "dossier");
        const QImage image = QImage::fromData(wait(s->captureMessage("sms", kShort, 1, view)), "PNG");
        ASSERT_FALSE(image.isNull());
        const QImage half = image.scaled(image.size() / 2, Qt::IgnoreAspectRatio,
                                         Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
        const QList<int> captured = inkProfile(half, title.intersected(half.rect()));
        int differing = 0;
        for (qsizetype x = 0; x < captured.size(); ++x)
            differing += std::abs(captured[x] - shown[x]);
        // About 3% apart as drawn at two ratios; a title in the other order is about 35% apart.
        EXPECT_LT(differing, total / 8) << differing << " of " << total;
    }
}

TEST_F(MessageCaptureTest, AScreenThatGoesAwayGivesNoImage)
{
    ReportScreen *s = open(twoConversations());
    QFuture<QByteArray> png = s->captureMessage("sms", kLong, 5);
    _shown->screen.reset();
    ASSERT_TRUE(png.isFinished());
    EXPECT_TRUE(png.result().isEmpty());
}

}  // namespace
