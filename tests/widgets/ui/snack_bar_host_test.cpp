/*
 * Drives a snack bar host over its window and watches current(), which is null whenever no bar is
 * up. Requests carry a text, an optional action, a duration and an optional flag that keeps the
 * timer running despite an action. Bars leave through the timer, a press of the action, a newer
 * request or clear(). Because the timer needs the event loop, the tests wait with QTest rather
 * than sleep; the last ones look at position, colour and stacking order.
 */
#include "ui_test_support.h"

#include "widgets/overlays/modal_host.h"
#include "widgets/overlays/snack_bar_host.h"

#include <QEnterEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace std::chrono_literals;

namespace lumaret {
namespace {

using test::near;
using test::pixelAt;

class SnackBarHostTest : public ::testing::Test {
protected:
    // The colours go on before the host is made, since reading colours from a widget with no
    // themed ancestor throws. The window must be shown too: a child counts as visible only while
    // its ancestors are, and the tests ask isVisible() of the bars.
    SnackBarHostTest()
    {
        installColors(&_window, AppColors::light());
        _window.resize(800, 600);
        _host = new SnackBarHost(&_window);
        _window.show();
    }

    QWidget _window;
    SnackBarHost *_host;
};

TEST_F(SnackBarHostTest, WithoutAnActionItHidesByItself)
{
    _host->show(SnackBarRequest{QStringLiteral("CSV exported"), std::nullopt, 30ms});
    ASSERT_NE(_host->current(), nullptr);
    EXPECT_TRUE(_host->current()->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([this] { return _host->current() == nullptr; }, 5000));
}

TEST_F(SnackBarHostTest, WithAnActionItStaysUntilTheActionIsPressed)
{
    int pressed = 0;
    _host->show(SnackBarRequest{QStringLiteral("Screenshot saved"),
                                SnackAction{QStringLiteral("Show"), [&] { ++pressed; }}, 30ms});
    // Four times the 30 ms of the request, so a timer that ran in spite of the action would have
    // fired by now.
    QTest::qWait(120);
    ASSERT_NE(_host->current(), nullptr);
    EXPECT_FALSE(_host->currentIsTimed());
    auto *action = _host->current()->findChild<QPushButton *>(QStringLiteral("snackBarAction"));
    ASSERT_NE(action, nullptr);
    action->click();
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(_host->current(), nullptr);
}

TEST_F(SnackBarHostTest, ATimedOneWithAnActionGoesByItselfButNotFromUnderThePointer)
{
    int pressed = 0;
    _host->show(SnackBarRequest{QStringLiteral("Saved: report.pdf"),
                                SnackAction{QStringLiteral("Show"), [&] { ++pressed; }}, 60ms, true});
    QWidget *bar = _host->current();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(_host->currentIsTimed());
    // The enter and leave events are sent by hand, so the result doesn't depend on where the real
    // pointer is. The wait of 240 ms is four times the bar's 60 ms, and the bar must outlast it
    // until the leave event lets it go.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(bar, &enter);
    QTest::qWait(240);
    EXPECT_EQ(_host->current(), bar) << "it waits while the pointer rests on it";
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(bar, &leave);
    EXPECT_TRUE(QTest::qWaitFor([this] { return _host->current() == nullptr; }, 5000));
    EXPECT_EQ(pressed, 0);
    EXPECT_FALSE(_host->currentIsTimed());
}

// A confirmation that stays until dismissed (a saved capture and its Show) must not hide the ones
// that follow, nor keep its action for them.
TEST_F(SnackBarHostTest, ANewSnackBarReplacesTheOneShownWithItsOwnAction)
{
    QStringList shown;
    // file is copied into the action because the parameter is gone once showing returns, while
    // shown is taken by reference so that a later press writes to the test's own list.
    const auto showing = [&](const char *file) {
        return SnackAction{QStringLiteral("Show"), [&shown, file] { shown << file; }};
    };
    _host->show(QStringLiteral("Screenshot saved: capture-lea.png"), showing("capture-lea.png"));
    // A QPointer turns null when its widget is deleted, so it can tell a bar that was destroyed
    // from one that was merely hidden.
    QPointer<QWidget> capture = _host->current();
    _host->show(SnackBarRequest{QStringLiteral("CSV exported: /tmp/lea.csv"), std::nullopt, 30ms});
    ASSERT_NE(_host->current(), nullptr);
    EXPECT_NE(_host->current(), capture.data());
    EXPECT_TRUE(_host->current()->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !capture; }, 5000)) << "the one replaced is gone";
    auto *text = _host->current()->findChild<QLabel *>(QStringLiteral("snackBarText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "CSV exported: /tmp/lea.csv");
    // It hides by itself, and nothing comes back after it.
    EXPECT_TRUE(QTest::qWaitFor([this] { return _host->current() == nullptr; }, 5000));
    QTest::qWait(10);
    EXPECT_EQ(_host->current(), nullptr);

    _host->show(QStringLiteral("Saved: report.pdf"), showing("report.pdf"));
    _host->show(QStringLiteral("Saved: photo.heic"), showing("photo.heic"));
    // A replaced bar may still be a child of the window until its deletion has run, so the visible
    // bars are counted and not the length of the list.
    const QList<QWidget *> bars = _window.findChildren<QWidget *>(QStringLiteral("snackBar"));
    EXPECT_EQ(std::count_if(bars.begin(), bars.end(), [](QWidget *w) { return w->isVisible(); }),
              1);
    auto *action = _host->current()->findChild<QPushButton *>(QStringLiteral("snackBarAction"));
    ASSERT_NE(action, nullptr);
    action->click();
    EXPECT_EQ(shown, QStringList{"photo.heic"});
    EXPECT_EQ(_host->current(), nullptr);
}

TEST_F(SnackBarHostTest, FloatsCentredAtTheBottomAndShowsInCaptures)
{
    _host->show(QStringLiteral("Command copied"));
    QWidget *bar = _host->current();
    ASSERT_NE(bar, nullptr);
    const QRect box = bar->geometry();
    // The window is 800 wide, so its middle is 400. QRect takes its right edge as left + width -
    // 1, so a box 400 wide at 200 has its centre at 399; hence the tolerance of 1.
    EXPECT_NEAR(box.center().x(), 400, 1);
    EXPECT_GE(box.width(), SnackBarHost::kWidth);
    EXPECT_LE(box.width(), SnackBarHost::kWidth + 16);
    EXPECT_LE(box.bottom(), 600);
    const QImage image = test::renderAt2x(&_window, AppColors::light().background);
    EXPECT_TRUE(near(pixelAt(image, box.center().x(), box.center().y()), AppColors::light().text));
    SnackBarHost::of(&_window)->clear();
    EXPECT_EQ(_host->current(), nullptr);
}

TEST_F(SnackBarHostTest, StaysBelowAnOpenDialog)
{
    auto *modal = new ModalHost(&_window);
    modal->open(new QWidget, ModalOptions{}, {});
    _host->show(QStringLiteral("Saved"));
    const QList<QObject *> order = _window.children();
    // Qt paints sibling widgets in the order of children(), later ones on top. The dialog was
    // opened first, so a bar simply added after it would cover it; the dialog has to come later in
    // the list.
    EXPECT_GT(order.indexOf(modal), order.indexOf(_host->current()));
}

}  // namespace
}  // namespace lumaret
