#include "ui_test_support.h"

#include "widgets/overlays/modal_host.h"
#include "widgets/overlays/snack_bar_host.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace lumaret {
namespace {

using test::near;
using test::pixelAt;

class SnackBarHostTest : public ::testing::Test {
protected:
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
    QTest::qWait(120);
    ASSERT_NE(_host->current(), nullptr);
    auto *action = _host->current()->findChild<QPushButton *>(QStringLiteral("snackBarAction"));
    ASSERT_NE(action, nullptr);
    action->click();
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(_host->current(), nullptr);
}

TEST_F(SnackBarHostTest, ANewSnackBarWaitsForTheOneShown)
{
    _host->show(QStringLiteral("First"), SnackAction{QStringLiteral("Show"), {}});
    _host->show(QStringLiteral("Second"));
    EXPECT_EQ(_host->waiting(), 1);
    QWidget *first = _host->current();
    _host->hideCurrent();
    QTest::qWait(1);
    ASSERT_NE(_host->current(), nullptr);
    EXPECT_NE(_host->current(), first);
    EXPECT_EQ(_host->waiting(), 0);
}

TEST_F(SnackBarHostTest, FloatsCentredAtTheBottomAndShowsInCaptures)
{
    _host->show(QStringLiteral("Command copied"));
    QWidget *bar = _host->current();
    ASSERT_NE(bar, nullptr);
    const QRect box = bar->geometry();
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
    EXPECT_GT(order.indexOf(modal), order.indexOf(_host->current()));
}

}  // namespace
}  // namespace lumaret
