/*
 * Exercises a stack of modal dialogs laid over a window: how they open, close, take focus, paint
 * and resize. The fixture builds a window with a text field as its page and a ModalHost above it;
 * tests open content on the host, send mouse or key events, then check the depth and what the
 * closing callback received. Tests that depend on keyboard focus first require the window to be
 * active.
 */
#include "ui_test_support.h"

#include "widgets/overlays/modal_host.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace lumaret {
namespace {

using test::near;
using test::pixelAt;

// Records how often a dialog's closing callback ran and with what. The lambda captures this, so
// the counts land in the test's own object, which has to stay in place while the callback can
// still run.
struct Closing {
    int calls = 0;
    QVariant result;
    ModalHost::Closed callback()
    {
        return [this](const QVariant &r) {
            ++calls;
            result = r;
        };
    }
};

class ModalHostTest : public ::testing::Test {
protected:
    // The host is created after the page, which puts it above that sibling in Qt's stacking order.
    // Focus goes to the page last, once the window has been shown, so a test can check that it
    // comes back there after a dialog closes.
    ModalHostTest()
    {
        installColors(&_window, AppColors::light());
        _window.resize(800, 600);
        _page = new QLineEdit(&_window);
        _page->setGeometry(10, 10, 200, 30);
        _host = new ModalHost(&_window);
        _window.show();
        _window.activateWindow();
        active = QTest::qWaitForWindowActive(&_window);
        _page->setFocus();
    }

    // A small dialog with a field and an OK button that closes it with "ok".
    QWidget *dialog()
    {
        auto *content = new QWidget;
        content->setFixedSize(300, 160);
        auto *layout = new QVBoxLayout(content);
        _field = new QLineEdit;
        _ok = new QPushButton(QStringLiteral("OK"));
        layout->addWidget(_field);
        layout->addWidget(_ok);
        // The route is looked up at the click, not here, because the button isn't inside any route
        // while the content is being built.
        QObject::connect(_ok, &QPushButton::clicked, content,
                         [this] { ModalRoute::of(_ok)->close(QStringLiteral("ok")); });
        return content;
    }

    // The point is in the top route's coordinates. The route covers the window from its origin, so
    // these match window coordinates.
    void clickAt(QPoint point)
    {
        QTest::mouseClick(_host->top(), Qt::LeftButton, Qt::NoModifier, point);
    }

    QWidget _window;
    // Whether the window became active in time. Some platforms withhold activation, and the focus
    // tests would then fail for a reason unrelated to the host.
    bool active = false;
    QLineEdit *_page;
    ModalHost *_host;
    // This and _ok point into the dialog built last; a second call to dialog() replaces them.
    QLineEdit *_field = nullptr;
    QPushButton *_ok = nullptr;
};

TEST_F(ModalHostTest, AClickOutsideClosesADismissibleDialogWithoutAResult)
{
    Closing closing;
    ModalRoute *route = _host->open(dialog(), ModalOptions{}, closing.callback());
    EXPECT_EQ(route->frame()->geometry().center(), QRect(0, 0, 800, 600).center());
    clickAt(route->frame()->geometry().center());  // inside: stays
    EXPECT_EQ(_host->depth(), 1);
    // Content of 300 by 160 centred in 800 by 600 starts near (250, 220), so (20, 20) falls on the
    // barrier.
    clickAt(QPoint(20, 20));
    EXPECT_EQ(_host->depth(), 0);
    EXPECT_EQ(closing.calls, 1);
    // An invalid QVariant is how the callback tells a dismissal from a result.
    EXPECT_FALSE(closing.result.isValid());
    EXPECT_FALSE(_host->isVisible());
}

TEST_F(ModalHostTest, AClickOutsideLeavesANonDismissibleDialogOpen)
{
    Closing closing;
    ModalOptions options;
    options.dismissible = false;
    _host->open(dialog(), options, closing.callback());
    clickAt(QPoint(20, 20));
    EXPECT_EQ(_host->depth(), 1);
    EXPECT_EQ(closing.calls, 0);
    // The barrier lies over the page, so a click there never reaches it.
    EXPECT_EQ(_window.childAt(20, 20), _host->top());
}

TEST_F(ModalHostTest, EscapeClosesTheTopDialogOnly)
{
    ASSERT_TRUE(active);
    Closing below;
    Closing above;
    _host->open(dialog(), ModalOptions{}, below.callback());
    _host->open(dialog(), ModalOptions{}, above.callback());
    ASSERT_EQ(_host->depth(), 2);
    // The key goes to whichever widget holds the focus, so this also shows that opening a dialog
    // moved the focus into it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(above.calls, 1);
    EXPECT_EQ(below.calls, 0);
    EXPECT_EQ(_host->depth(), 1);

    // The lower dialog is still open, so this one brings the depth back to 2. Escape must then
    // close neither it nor the dialog beneath.
    ModalOptions fixed;
    fixed.escapeCloses = false;
    Closing kept;
    _host->open(dialog(), fixed, kept.callback());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(kept.calls, 0);
    EXPECT_EQ(_host->depth(), 2);
}

TEST_F(ModalHostTest, TheResultReachesTheCallbackOnceAndFocusReturns)
{
    ASSERT_TRUE(active);
    Closing closing;
    _host->open(dialog(), ModalOptions{}, closing.callback());
    EXPECT_TRUE(_field->hasFocus());
    QTest::keyClick(_field, Qt::Key_Tab);
    EXPECT_TRUE(_ok->hasFocus());
    QTest::keyClick(_ok, Qt::Key_Tab);  // goes round inside the dialog
    EXPECT_TRUE(_field->hasFocus());
    // Kept before the click, since afterwards top() no longer returns this route.
    ModalRoute *route = _host->top();
    _ok->click();
    // Closing an already closed route must be harmless: the callback doesn't run again and "ok"
    // isn't replaced. This also requires the route object to outlive its first close until control
    // returns to the event loop.
    route->close(QStringLiteral("again"));
    EXPECT_EQ(closing.calls, 1);
    EXPECT_EQ(closing.result, QVariant(QStringLiteral("ok")));
    EXPECT_TRUE(_page->hasFocus());
}

TEST_F(ModalHostTest, WindowCapturesIncludeTheDialogOverItsBarrier)
{
    _window.setAutoFillBackground(true);
    ModalRoute *route = _host->open(dialog(), ModalOptions{}, {});
    const QImage image = test::renderAt2x(&_window, Qt::white);
    const QRect frame = route->frame()->geometry();
    // Samples four pixels above the frame's bottom edge, below the button, where the card colour
    // should show.
    EXPECT_TRUE(near(pixelAt(image, frame.center().x(), frame.bottom() - 4), AppColors::light().card));
    const QColor barrier = pixelAt(image, 780, 580);
    // White at 46 % gives about 117 of 255, so 140 leaves some tolerance while still ruling out an
    // undimmed page.
    EXPECT_LT(barrier.lightness(), 140);  // white page under black at 54 %
    EXPECT_EQ(ModalHost::of(_field), _host);
}

// Without a frame the content gets the whole route instead of a centred card. Both the route and
// the viewer must follow when the window shrinks from 800 by 600 to 640 by 480.
TEST_F(ModalHostTest, AnUnframedDialogFillsTheWindowAndFollowsItsSize)
{
    ModalOptions options;
    options.framed = false;
    options.barrierColor = Qt::black;
    auto *viewer = new QWidget;
    ModalRoute *route = _host->open(viewer, options, {});
    EXPECT_EQ(viewer->geometry(), QRect(0, 0, 800, 600));
    _window.resize(640, 480);
    EXPECT_EQ(route->geometry(), QRect(0, 0, 640, 480));
    EXPECT_EQ(viewer->geometry(), QRect(0, 0, 640, 480));
}

}  // namespace
}  // namespace lumaret
