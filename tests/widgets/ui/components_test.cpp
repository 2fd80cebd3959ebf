/*
 * Checks the ui widgets in two ways: by sampling pixels of a rendered image, and by reading
 * geometry, palettes and animation state from live objects. The pixel tests run once with light
 * and once with dark colours; they hand a new widget to draw(), which lays it out and returns an
 * image for pixelAt() and EXPECT_COLOR. The layout tests build their widgets on the stack under
 * one light host and show it only where layout or visibility matters. The flow layout test uses no
 * theme and sets the geometry by hand. No test waits for real time: the level tween is moved by
 * setting its current time.
 */
#include "ui_test_support.h"

#include "widgets/ui/flow_layout.h"
#include "widgets/ui/ui_controls.h"
#include "widgets/ui/ui_panels.h"
#include "widgets/ui/ui_phone.h"
#include "widgets/ui/ui_tiles.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <functional>

namespace lumaret {
namespace {

using test::near;
using test::pixelAt;

// Holds a reference, so the colours must outlive the Scheme.
struct Scheme {
    const char *name;
    const AppColors &colors;
};

// Each component is drawn alone in a themed host, the way a window capture draws it.
class ComponentsTest : public ::testing::TestWithParam<Brightness> {
protected:
    const AppColors &c() const
    {
        return GetParam() == Brightness::Dark ? AppColors::dark() : AppColors::light();
    }

    // Takes a parentless widget and hands it to a new host. The host of the previous call is
    // destroyed together with its component, so a pointer to an earlier component dangles after
    // the next draw(); the returned images stay usable. The default QSize() is invalid, which
    // selects the host's own size hint.
    QImage draw(QWidget *component, QSize size = QSize())
    {
        _host = std::make_unique<QWidget>();
        installColors(_host.get(), c());
        auto *layout = new QVBoxLayout(_host.get());
        // Without margins the component's top left is the image's origin, so tests can sample in
        // the component's own coordinates.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(component);
        _host->resize(size.isValid() ? size : _host->sizeHint());
        return test::renderAt2x(_host.get(), c().background);
    }

    // Kept after draw() returns so that tests can still read the component's geometry.
    std::unique_ptr<QWidget> _host;
};

// The streamed part is evaluated only on failure, which evaluates both arguments again, so they
// must have no side effects. The macro ends in an open stream: a caller may append more with <<.
#define EXPECT_COLOR(actual, expected) \
    EXPECT_TRUE(near((actual), (expected))) << qPrintable((actual).name()) << " vs " \
                                            << qPrintable(QColor(expected).name())

TEST_P(ComponentsTest, PanelIsACardWithItsPaddingAroundTheChild)
{
    auto *child = new QWidget;
    child->setFixedSize(100, 40);
    auto *panel = new Panel(child, QMargins(16, 12, 16, 12));
    const QImage image = draw(panel);
    EXPECT_COLOR(pixelAt(image, panel->width() / 2.0, 6), c().card);
    // The child sits inside the padding and also inside the margin the panel keeps for its shadow,
    // so both offsets add up.
    EXPECT_EQ(child->geometry().topLeft(),
              QPoint(16 + Panel::kShadowReach.left(), 12 + Panel::kShadowReach.top()));
}

TEST_P(ComponentsTest, IconTileFillsAGradientFromALighterTopAndDrawsAWhiteGlyph)
{
    const QColor base(0xFF30B0C7);
    auto *tile = new IconTile(Glyph::Info, base, 40);
    const QImage image = draw(tile);
    const QColor top = pixelAt(image, 20, 0.5);
    // Half a pixel above the lower edge of the 40 px tile, where the gradient has reached the base
    // colour.
    const QColor bottom = pixelAt(image, 20, 39.5);
    EXPECT_COLOR(bottom, base);
    // The base has red 48; 12 % of the way to 255 adds about 25. Asking for more than 15 leaves
    // room for the sample not being at the very start of the gradient.
    EXPECT_GT(top.red(), bottom.red() + 15);  // 12 % toward white
    EXPECT_COLOR(pixelAt(image, 20, 12), QColor(Qt::white));  // the glyph's ring above its mark
}

TEST_P(ComponentsTest, CategoryTileOfAnUnknownKeyIsAGreyFolder)
{
    const QImage image = draw(new CategoryTile(QStringLiteral("voicemail"), 40));
    EXPECT_COLOR(pixelAt(image, 20, 39.5), QColor(0xFF9E9E9E));
    // A known key for contrast: both tiles are sampled at the bottom, where a tile shows its plain
    // base colour.
    const QImage sms = draw(new CategoryTile(QStringLiteral("sms"), 40));
    EXPECT_COLOR(pixelAt(sms, 20, 39.5), QColor(0xFF34C759));
}

TEST_P(ComponentsTest, PhoneGlyphLitShowsTheBlueScreenElseTheFill)
{
    const QImage lit = draw(new PhoneGlyph(100, true));
    EXPECT_COLOR(pixelAt(lit, 1.5, 50), c().text);          // body edge
    EXPECT_COLOR(pixelAt(lit, 26, 93), QColor(0xFF0A60D8)); // bottom of the screen
    const QImage dark = draw(new PhoneGlyph(100, false));
    EXPECT_COLOR(pixelAt(dark, 1.5, 50), c().textTertiary);
    EXPECT_COLOR(pixelAt(dark, 26, 60), c().fill);
}

TEST_P(ComponentsTest, StatusDotTakesTheColourOfItsState)
{
    struct Case {
        bool on;
        bool warn;
        QColor color;
    };
    // Success wins whenever the state is on, whatever warn says; warn matters only when it is off.
    const Case cases[] = {
        {true, false, c().success},
        {true, true, c().success},
        {false, true, QColor(0xFFFF9500)},
        {false, false, c().textTertiary},
    };
    for (const Case &k : cases) {
        auto *dot = new StatusDot(k.on, k.warn, QStringLiteral("Connected"));
        const QImage image = draw(dot);
        EXPECT_COLOR(pixelAt(image, 3.5, dot->height() / 2.0), k.color) << k.on << k.warn;
    }
}

TEST_P(ComponentsTest, MeterClampsItsValueOverTheTrack)
{
    struct Case {
        double value;
        std::optional<QColor> color;
        double filledUpTo;
    };
    // The last two values lie outside 0 to 1: 2.0 must become 1.0 and -1.0 must become 0.0, in the
    // drawing and in value(). Without a colour of its own the bar takes the accent.
    const Case cases[] = {
        {0.5, std::nullopt, 0.5},
        {0.25, QColor(0xFFFF3B30), 0.25},
        {2.0, std::nullopt, 1.0},
        {-1.0, std::nullopt, 0.0},
    };
    for (const Case &k : cases) {
        auto *meter = new Meter(k.value, k.color, 8);
        const QImage image = draw(meter, QSize(200, 8));
        const QColor bar = k.color.value_or(c().accent);
        // Samples lie 6 px to each side of the bar's end: for 0.5 of 200 px, x = 94 is bar and x =
        // 106 is track. The two guards skip the side that does not exist, as a full bar would be
        // sampled at 206, outside the image.
        if (k.filledUpTo > 0.1) {
            EXPECT_COLOR(pixelAt(image, 200 * k.filledUpTo - 6, 4), bar) << k.value;
        }
        if (k.filledUpTo < 0.9) {
            EXPECT_COLOR(pixelAt(image, 200 * k.filledUpTo + 6, 4), c().fill) << k.value;
        }
        EXPECT_DOUBLE_EQ(meter->value(), k.filledUpTo);
    }
}

TEST_P(ComponentsTest, KeyValueRowHasARuleUnlessLast)
{
    const QImage ruled = draw(new KeyValueRow(QStringLiteral("Model"), QStringLiteral("iPhone"), false),
                              QSize(300, 40));
    // Raw image pixels, not logical ones: 300 x 40 is rendered as 600 x 80, so row 79 is the last
    // device row and 300 the middle. A rule one device pixel high would still be found.
    const QColor rule = ruled.pixelColor(300, 79);
    EXPECT_NE(rule, c().background);
    const QImage last = draw(new KeyValueRow(QStringLiteral("Model"), QStringLiteral("iPhone"), true),
                             QSize(300, 40));
    EXPECT_COLOR(last.pixelColor(300, 79), c().background);
}

TEST_P(ComponentsTest, NoticeBackgroundShowsInformationOrWarning)
{
    const QImage info = draw(new Notice(Glyph::Info, QStringLiteral("Kept locally."), false),
                             QSize(300, 60));
    // Two pixels below the top edge, above the text and the glyph, so only the background is hit.
    EXPECT_COLOR(pixelAt(info, 150, 2), c().accentSoft);
    EXPECT_COLOR(pixelAt(info, 16, 18), c().accent);  // the glyph, top-aligned
    const QImage warning = draw(new Notice(Glyph::Warning, QStringLiteral("Find My is on."), true),
                                QSize(300, 60));
    EXPECT_COLOR(pixelAt(warning, 150, 2), c().warningBackground);
}

TEST_P(ComponentsTest, SwitchTrackIsGreenWhenOn)
{
    auto *on = new Switch;
    on->setChecked(true);
    const QImage image = draw(on);
    EXPECT_COLOR(pixelAt(image, 10, 16), c().success);
    // The white knob stands on the right once the switch is on, while the first sample lies on the
    // track to its left.
    EXPECT_COLOR(pixelAt(image, 36, 16), QColor(Qt::white));
}

TEST_P(ComponentsTest, PhoneProgressFillsTheScreenUpToTheLevel)
{
    // A point near the top of the screen: water at 1.0, empty screen at 0.3.
    const QImage full = draw(new PhoneProgress(1.0));
    // The front wave's gradient runs from the screen's top (7.5) to its bottom (98.5).
    const qreal t = (20 - 7.5) / 91;
    // With t = 12.5 / 91, about 0.137, the mix of the two ends is red 79, green 168, blue 250.
    const QColor top(0xFF5AB4FF);
    const QColor bottom(0xFF0A60D8);
    const QColor expected(qRound(top.red() + (bottom.red() - top.red()) * t),
                          qRound(top.green() + (bottom.green() - top.green()) * t),
                          qRound(top.blue() + (bottom.blue() - top.blue()) * t));
    EXPECT_COLOR(pixelAt(full, 46, 20), expected);
    const QImage low = draw(new PhoneProgress(0.3));
    EXPECT_COLOR(pixelAt(low, 46, 20), c().fill);
    // At 0.3 the water still covers the bottom of the screen, where the gradient is at its lower
    // colour.
    EXPECT_COLOR(pixelAt(low, 46, 96), QColor(0xFF0A60D8));
}

// The generator gives each theme a readable suffix in place of an index, so a failure says which
// one broke. Names must be unique and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Themes, ComponentsTest,
                         ::testing::Values(Brightness::Light, Brightness::Dark),
                         [](const auto &info) {
                             return std::string(info.param == Brightness::Dark ? "Dark" : "Light");
                         });

// Base for tests that measure rather than draw. The widgets of a test are locals with _host as
// parent: they are destroyed before the fixture and take themselves off the host's child list, so
// nothing is deleted twice.
class ComponentLayout : public ::testing::Test {
protected:
    ComponentLayout() { installColors(&_host, AppColors::light()); }
    QWidget _host;
};

TEST_F(ComponentLayout, PageHeaderWithoutSubtitleHasNoSecondLine)
{
    PageHeader bare(QStringLiteral("Library"), std::nullopt, {}, &_host);
    PageHeader full(QStringLiteral("Library"), QStringLiteral("3 backups"), {}, &_host);
    EXPECT_EQ(bare.findChildren<QLabel *>().size(), 1);
    EXPECT_EQ(full.findChildren<QLabel *>().size(), 2);
    // The margin of 10 px demands the height of a real line; a pixel or two of spacing would not
    // pass.
    EXPECT_LT(bare.sizeHint().height() + 10, full.sizeHint().height());
}

TEST_F(ComponentLayout, AChangeOfThemeRecoloursTheTextsOfAComponent)
{
    PageHeader header(QStringLiteral("Library"), QStringLiteral("3 backups"), {}, &_host);
    // The header is never shown, so it is polished by hand before its palettes are read.
    header.ensurePolished();
    const auto labels = header.findChildren<QLabel *>();
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels[0]->palette().color(QPalette::WindowText), AppColors::light().text);
    // Installing colours on the same host again must reach existing labels at once: no event loop
    // runs before the palettes are read.
    installColors(&_host, AppColors::dark());
    EXPECT_EQ(labels[0]->palette().color(QPalette::WindowText), AppColors::dark().text);
    EXPECT_EQ(labels[1]->palette().color(QPalette::WindowText), AppColors::dark().textSecondary);
}

TEST_F(ComponentLayout, EmptyStateWithoutTextAndActionEndsWithItsTitle)
{
    auto *visual = new QWidget;
    visual->setFixedSize(40, 40);
    EmptyState state(visual, QStringLiteral("Nothing here"), std::nullopt, nullptr, &_host);
    // The title is measured at 360 although the state is asked for 500: the text column does not
    // grow with the widget.
    const int titleHeight = state.findChild<QLabel *>()->heightForWidth(360);
    // The visual's 40, a gap of 16 and the title; a missing text or action must not leave spacing
    // behind.
    EXPECT_EQ(state.heightForWidth(500), 40 + 16 + titleHeight);
    EXPECT_EQ(state.sizeHint().width(), state.findChild<QLabel *>()->sizeHint().width());
}

TEST_F(ComponentLayout, EmptyStateWrapsItsTextWithinTheColumn)
{
    auto *visual = new QWidget;
    visual->setFixedSize(40, 40);
    const QString text = QStringLiteral("Connect your phone with a cable and back it up to see it "
                                        "here, then open it from the list.");
    EmptyState state(visual, QStringLiteral("No backups"), text, nullptr, &_host);
    _host.show();
    // The height is taken for the same width, so the wrapped text has exactly the room the widget
    // asks for.
    state.resize(800, state.heightForWidth(800));
    const auto labels = state.findChildren<QLabel *>();
    ASSERT_EQ(labels.size(), 2);
    EXPECT_LE(labels[1]->width(), EmptyState::kMaxWidth);
    // A label lower than its wrapped text needs would cut off lines.
    EXPECT_GE(labels[1]->height(), labels[1]->heightForWidth(labels[1]->width()));
}

TEST_F(ComponentLayout, PhoneProgressWithoutProgressIsIndeterminateAtALowLevel)
{
    PhoneProgress progress(std::nullopt, 100, &_host);
    EXPECT_TRUE(progress.indeterminate());
    EXPECT_DOUBLE_EQ(progress.drawnLevel(), 0.08);
    EXPECT_EQ(progress.size(), QSize(92, 106));
}

TEST_F(ComponentLayout, PhoneProgressEasesANewLevelOver700Milliseconds)
{
    PhoneProgress progress(0.3, 100, &_host);
    EXPECT_DOUBLE_EQ(progress.drawnLevel(), 0.3);  // the first build starts at the target
    progress.setProgress(0.6);
    // Setting a target does not move the level by itself; only the tween does.
    EXPECT_DOUBLE_EQ(progress.drawnLevel(), 0.3);
    auto *tween = progress.findChild<QVariantAnimation *>(QStringLiteral("levelTween"));
    ASSERT_NE(tween, nullptr);
    EXPECT_EQ(tween->duration(), 700);
    tween->setCurrentTime(350);
    // Ease-out cubic is past seven eighths of the way at half time.
    EXPECT_NEAR(progress.drawnLevel(), 0.3 + 0.3 * 0.875, 1e-6);
    tween->setCurrentTime(700);
    EXPECT_DOUBLE_EQ(progress.drawnLevel(), 0.6);
    // A new target starts from where the level stands.
    progress.setProgress(0.2);
    // The same tween object is reused for the new target, so the pointer found earlier still
    // drives it. Its time 0 must give 0.6, or the water would jump.
    tween->setCurrentTime(0);
    EXPECT_DOUBLE_EQ(progress.drawnLevel(), 0.6);
}

TEST_F(ComponentLayout, PhoneProgressWaveRunsOnlyWhileShown)
{
    PhoneProgress progress(0.5, 100, &_host);
    auto *wave = progress.findChild<QVariantAnimation *>(QStringLiteral("wave"));
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->state(), QAbstractAnimation::Stopped);
    // Showing or hiding the parent is enough to start or stop the wave; the progress itself is
    // never called.
    _host.show();
    EXPECT_EQ(wave->state(), QAbstractAnimation::Running);
    EXPECT_EQ(wave->duration(), 2400);
    _host.hide();
    EXPECT_EQ(wave->state(), QAbstractAnimation::Stopped);
}

}  // namespace
}  // namespace lumaret

namespace lumaret {
namespace {

TEST(FlowLayout, WrapsWhatDoesNotFitAndCentresEachLine)
{
    QWidget row;
    auto *flow = new FlowLayout(&row, 6);
    QList<QWidget *> items;
    for (const QSize size : {QSize(100, 30), QSize(100, 30), QSize(120, 44)}) {
        auto *w = new QWidget;
        w->setFixedSize(size);
        flow->addWidget(w);
        items << w;
    }
    struct Case {
        int width;
        int height;
        QList<QPoint> at;
    };
    // With a gap of 6 the three items need 100 + 6 + 100 + 6 + 120 = 332, which fits 400 but not
    // 300. On the single line the 30 px items are centred in 44, hence y = 7. After a wrap the
    // next line starts at 30 + 6 = 36, giving 36 + 44 = 80; with three lines the last starts at 72
    // and ends at 116.
    const Case cases[] = {
        {400, 44, {{0, 7}, {106, 7}, {212, 0}}},  // one line, centred on its tallest
        {300, 80, {{0, 0}, {106, 0}, {0, 36}}},   // the third goes below
        {90, 116, {{0, 0}, {0, 36}, {0, 72}}},    // wider than the row: each on a line of its own
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(flow->heightForWidth(c.width), c.height);
        // Places the items directly, so the row needs no show() or event loop.
        flow->setGeometry(QRect(0, 0, c.width, c.height));
        for (int i = 0; i < items.size(); ++i)
            EXPECT_EQ(items[i]->pos(), c.at[i]) << i;
    }
    // Moving a widget reorders the row.
    flow->insertWidget(0, items[2]);
    flow->setGeometry(QRect(0, 0, 400, 44));
    EXPECT_EQ(items[2]->pos(), QPoint(0, 0));
}

}  // namespace
}  // namespace lumaret
