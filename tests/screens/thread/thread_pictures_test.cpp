#include "screens/thread/bubble_media.h"
#include "screens/thread/image_thumb.h"
#include "screens/thread/thread_view.h"
#include "screens/thread/thumb_memo.h"
#include "parsers/rows.h"
#include "support/temp_home.h"
#include "thread_fixture.h"
#include "widgets/ui/ui_test_support.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTest>

namespace lumaret {
namespace {

// A thread of pictures whose shapes become known at the worst moments: half of them known
// before the thread opens, others decoded meanwhile, and the rest (whose file the thumbnail
// never gets) learned in the middle of the list building its bubbles or of the window being
// rendered, as the continuation of a decode that has already finished does. Every tenth message
// shows the picture of the one before it, so that two thumbnails wait for the same decode.
enum class Moment { WhenBuilt, WhenPainted };
enum class Action { Open, Jump, BothEnds, Capture };

struct PictureCase {
    const char *name;
    Moment moment;
    Action action;
};

constexpr int kMessages = 90;

// Learns one unknown shape of a message in view at the chosen moment.
class ShapeLearner final : public QObject {
public:
    // Learns only the shapes of these paths.
    ShapeLearner(ThreadView *view, Moment moment, QHash<QString, double> ratios)
        : _view(view), _moment(moment), _ratios(std::move(ratios))
    {
    }
    int learned = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A bubble's attachments being made: the list is in the middle of placing its bubbles.
        const bool built = _moment == Moment::WhenBuilt && event->type() == QEvent::ChildAdded
                           && qobject_cast<BubbleMedia *>(watched);
        const bool painted = _moment == Moment::WhenPainted && event->type() == QEvent::Paint
                             && qobject_cast<ImageThumb *>(watched);
        if (built || painted)
            learnOne();
        return false;
    }

private:
    void learnOne()
    {
        const QList<ThreadMessage> &messages = _view->threadMessages();
        for (auto it = _view->list()->bubbles().cbegin(); it != _view->list()->bubbles().cend(); ++it) {
            const QString path = messages[it.key()].media.value(0).path;
            if (_ratios.contains(path) && !ThumbMemo::instance().ratio(path)) {
                ThumbMemo::instance().setRatio(path, _ratios.value(path));
                ++learned;
                return;
            }
        }
    }

    ThreadView *_view;
    Moment _moment;
    QHash<QString, double> _ratios;
};

class ThreadPicturesTest : public ::testing::TestWithParam<PictureCase> {
protected:
    ThreadPicturesTest() : _language(QStringLiteral("en"))
    {
        installColors(&_view, AppColors::light());
        _view.resize(640, 720);
        _view.show();
        QCoreApplication::processEvents();
    }

    // Small pictures of varied shapes, named after the case so that no earlier case has taught
    // the memo their shapes.
    ThreadConvo pictures()
    {
        ThreadConvo convo = test::longConvo(kMessages);
        QString previous;
        for (int i = 0; i < kMessages; ++i) {
            ThreadMessage &m = convo.messages[i];
            QString path = previous;
            if (i % 10 != 9 || previous.isEmpty()) {
                const QSize size(40, 24 + (i * 7) % 25);  // within the shapes a bubble shows whole
                path = _dir.path(QStringLiteral("%1-%2.png").arg(GetParam().name).arg(i));
                QImage image(size, QImage::Format_RGB32);
                image.fill(QColor(0x3366CC));
                EXPECT_TRUE(image.save(path, "PNG"));
                _ratios.insert(path, double(size.height()) / size.width());
                // The memo knows which file each thumbnail draws, or that it has none; half the
                // shapes are known.
                const bool reserved = i % 6 == 3;
                ThumbMemo::instance().setShown(path, reserved ? std::nullopt : std::optional(path));
                if (reserved)
                    _reserved.insert(path, _ratios.value(path));
                else if (i % 2 == 0)
                    ThumbMemo::instance().setRatio(path, _ratios.value(path));
            }
            m.text = stored::photo;
            m.media = {MediaItem{QStringLiteral("image"), path, QStringLiteral("png"), {}, {}}};
            previous = path;
        }
        return convo;
    }

    QList<ImageThumb *> thumbsInView()
    {
        QList<ImageThumb *> out;
        const QRect view = _view.list()->viewport()->rect();
        for (auto it = _view.list()->bubbles().cbegin(); it != _view.list()->bubbles().cend(); ++it) {
            BubbleMedia *media = _view.list()->mediaOf(it.key());
            if (!media || !it.value().intersects(view))
                continue;
            for (QWidget *w : media->blockWidgets())
                if (auto *thumb = qobject_cast<ImageThumb *>(w))
                    out.append(thumb);
        }
        return out;
    }

    bool everyPictureShown()
    {
        const QList<ImageThumb *> thumbs = thumbsInView();
        return !thumbs.isEmpty() && std::all_of(thumbs.cbegin(), thumbs.cend(), [](ImageThumb *t) {
            return t->resolved() && (!t->file() || t->hasPicture());
        });
    }

    void settle()
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return everyPictureShown(); }, 10000))
            << "a picture in view is never shown";
        QTest::qWait(50);
    }

    // Every message placed has its attachments inside its bubble, at the height its known
    // shape gives, and no widget of an earlier layout is left behind.
    void expectConsistent()
    {
        ThreadList *list = _view.list();
        const QList<ThreadMessage> &messages = _view.threadMessages();
        int placed = 0;
        for (auto it = list->bubbles().cbegin(); it != list->bubbles().cend(); ++it) {
            BubbleMedia *media = list->mediaOf(it.key());
            ASSERT_NE(media, nullptr) << "message " << it.key();
            ++placed;
            EXPECT_TRUE(it.value().contains(media->geometry())) << "message " << it.key();
            auto *thumb = qobject_cast<ImageThumb *>(media->blockWidgets().value(0));
            ASSERT_NE(thumb, nullptr);
            const std::optional<double> ratio =
                ThumbMemo::instance().ratio(messages[it.key()].media[0].path);
            if (ratio) {
                EXPECT_EQ(thumb->height(), qRound(*ratio * thumb->width())) << "message " << it.key();
            }
        }
        int shown = 0;
        for (BubbleMedia *media : list->viewport()->findChildren<BubbleMedia *>(Qt::FindDirectChildrenOnly))
            shown += media->isVisible();
        EXPECT_EQ(shown, placed) << "bubbles of an earlier layout are left";
    }

    test::ScopedLanguage _language;
    test::TempDir _dir;
    ThreadView _view;
    QHash<QString, double> _ratios;
    QHash<QString, double> _reserved;  // shapes only the learner teaches
};

TEST_P(ThreadPicturesTest, ShapesLearnedAtAnyMomentNeverBreakTheList)
{
    const PictureCase &c = GetParam();
    const ThreadConvo convo = pictures();
    ShapeLearner learner(&_view, c.moment, _reserved);
    QCoreApplication::instance()->installEventFilter(&learner);
    _view.setInput({QStringLiteral("sms"), QString(), convo, std::nullopt});
    ThreadList *list = _view.list();
    switch (c.action) {
    case Action::Open:
        break;
    case Action::Jump:
        _view.jumpTo(kMessages / 2);
        break;
    case Action::BothEnds:
        _view.jumpTo(0);
        for (int step = 0; step < 12; ++step)
            list->scrollByPixels(-300);
        list->scrollToBottom();
        for (int step = 0; step < 12; ++step)
            list->scrollByPixels(300);
        _view.jumpTo(0);
        break;
    case Action::Capture: {
        // Rendered at once: shapes still unknown are learned while it paints.
        _view.jumpTo(kMessages / 2);
        QImage image(_view.size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        _view.render(&image);
        EXPECT_FALSE(image.isNull());
        break;
    }
    }
    settle();
    QCoreApplication::instance()->removeEventFilter(&learner);
    EXPECT_GT(learner.learned, 0) << "no shape was learned at the chosen moment";
    expectConsistent();
    if (c.action == Action::BothEnds) {
        EXPECT_TRUE(list->itemRect(0).has_value());
    }
}

// A shape learned for a picture in view (decoded for another thumbnail of the same file) leaves
// the thumbnail settled, but its box keeps the placeholder's height until the list has laid the
// shape out: until then the list is not settled, and a check of the list already waiting reports
// it settled only with the box at its learned height. What is captured when the list says so is
// the picture in its proportions.
TEST(ThreadPictureShapes, TheListIsSettledOnlyOnceLearnedShapesAreLaidOut)
{
    test::ScopedLanguage language(QStringLiteral("en"));
    test::TempDir dir;
    ThreadView view;
    installColors(&view, AppColors::light());
    view.resize(640, 720);
    view.show();
    ThreadConvo convo = test::longConvo(6);
    QStringList paths;
    for (int i = 0; i < convo.messages.size(); ++i) {
        const QString path = dir.path(QStringLiteral("unlaid-shape-%1.png").arg(i));
        // No file to draw: the thumbnail settles at once with the placeholder's shape.
        ThumbMemo::instance().setShown(path, std::nullopt);
        convo.messages[i].text = stored::photo;
        convo.messages[i].media = {
            MediaItem{QStringLiteral("image"), path, QStringLiteral("png"), {}, {}}};
        paths.append(path);
    }
    view.setInput({QStringLiteral("sms"), QString(), convo, std::nullopt});
    ThreadList *list = view.list();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->settled(); }, 5000));
    const int last = int(paths.size()) - 1;
    ASSERT_TRUE(list->itemRect(last).has_value());
    ASSERT_NE(list->mediaOf(last), nullptr);
    auto *thumb = qobject_cast<ImageThumb *>(list->mediaOf(last)->blockWidgets().value(0));
    ASSERT_NE(thumb, nullptr);
    ASSERT_TRUE(thumb->settled());
    ASSERT_EQ(thumb->height(), qRound(0.75 * thumb->width()));

    const double ratio = 0.5;
    const int expected = qRound(ratio * thumb->width());
    QList<int> heightsWhenSettled;
    QObject::connect(list, &ThreadList::settledNow, list, [&] {
        if (list->mediaOf(last))
            heightsWhenSettled.append(qobject_cast<ImageThumb *>(
                list->mediaOf(last)->blockWidgets().value(0))->height());
    });
    // A check of the list is waiting when the shape arrives.
    list->scrollByPixels(0);
    ThumbMemo::instance().setRatio(paths[last], ratio);
    EXPECT_FALSE(list->settled()) << "settled with the placeholder's shape";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !heightsWhenSettled.isEmpty(); }, 5000));
    EXPECT_TRUE(list->settled());
    for (const int height : std::as_const(heightsWhenSettled))
        EXPECT_EQ(height, expected) << "reported settled before the shape was laid out";
}

INSTANTIATE_TEST_SUITE_P(
    Moments, ThreadPicturesTest,
    ::testing::Values(PictureCase{"OpenedAtTheNewest", Moment::WhenBuilt, Action::Open},
                      PictureCase{"JumpToAMessage", Moment::WhenBuilt, Action::Jump},
                      PictureCase{"ScrolledToBothEnds", Moment::WhenBuilt, Action::BothEnds},
                      PictureCase{"Captured", Moment::WhenPainted, Action::Capture}),
    [](const ::testing::TestParamInfo<PictureCase> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumaret
