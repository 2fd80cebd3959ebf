/*
 * Checks the theme from its values to its pixels. The first tests compare the light and dark
 * colours, their blend, the lookup through parent widgets and the category styles. The later ones
 * draw real buttons and labels into an image with renderAt2x and sample it, which needs no window
 * on screen. Colours are installed on single widgets and the style sheet on one window, so no test
 * leaves a theme behind for the next.
 */
#include "ui_test_support.h"

#include "widgets/ui/ui_controls.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace lumaret {
namespace {

using test::near;
using test::pixelAt;
using test::renderAt2x;

TEST(Theme, EachBrightnessCarriesItsOwnColours)
{
    const AppTheme light = buildTheme(Brightness::Light);
    const AppTheme dark = buildTheme(Brightness::Dark);
    EXPECT_EQ(light.colors, AppColors::light());
    EXPECT_EQ(dark.colors, AppColors::dark());
    // The top byte is alpha, which QColor ignores when built from a QRgb: the colour is opaque and
    // only the lower three bytes count.
    EXPECT_EQ(light.colors.text, QColor(0xFF1D1D1F));
    EXPECT_EQ(dark.colors.text, QColor(0xFFF5F5F7));
    EXPECT_EQ(dark.colors.background, QColor(0xFF1E1E20));
    EXPECT_EQ(dark.colors.warningBackground, QColor(0xFF3A2E17));
    for (const AppColors *c : {&light.colors, &dark.colors})
        EXPECT_EQ(c->accentAlt, c->accent);
    EXPECT_EQ(light.palette.color(QPalette::Window), light.colors.background);
    EXPECT_EQ(dark.palette.color(QPalette::PlaceholderText), dark.colors.textTertiary);
}

TEST(Theme, BlendGoesStraightFromOneThemeToTheOther)
{
    const AppColors &a = AppColors::light();
    const AppColors &b = AppColors::dark();
    EXPECT_EQ(AppColors::blend(a, b, 0), a);
    EXPECT_EQ(AppColors::blend(a, b, 1), b);
    // The dark background is 30, 30, 32. Halfway to a white one gives 142.5, 142.5, 143.5, which
    // rounds up to 143, 143, 144, the 8F8F90 expected here.
    EXPECT_EQ(AppColors::blend(a, b, 0.5).background, QColor(0xFF8F8F90));
}

TEST(Theme, ColoursComeFromTheNearestThemedAncestor)
{
    QWidget outer;
    auto *inner = new QWidget(&outer);
    auto *leaf = new QWidget(inner);
    installColors(&outer, AppColors::light());
    EXPECT_EQ(AppColorsX::c(leaf).background, AppColors::light().background);
    // The leaf has already been read once with the outer colours, so a lookup that kept its first
    // answer would fail below. The outer widget must not notice the change, as the search goes
    // only upwards.
    installColors(inner, AppColors::dark());
    EXPECT_EQ(AppColorsX::c(leaf).background, AppColors::dark().background);
    EXPECT_EQ(AppColorsX::c(&outer).background, AppColors::light().background);
}

TEST(Theme, ReadingColoursWithoutATheme)
{
    // The suite installs no application theme, so an unthemed widget has none.
    QWidget orphan;
    EXPECT_THROW(AppColorsX::c(&orphan), std::logic_error);
}

TEST(Theme, CategoryTableWithAGreyFolderForUnknownKeys)
{
    EXPECT_EQ(categoryStyle(QStringLiteral("sms")).color, QColor(0xFF34C759));
    EXPECT_EQ(categoryStyle(QStringLiteral("photos")).glyph, Glyph::PhotoLibrary);
    const CategoryStyle unknown = categoryStyle(QStringLiteral("voicemail"));
    EXPECT_EQ(unknown.glyph, Glyph::Folder);
    EXPECT_EQ(unknown.color, QColor(0xFF9E9E9E));
}

// The application style sheet, applied to one window, draws the three kinds of button.
TEST(Theme, StyleSheetDrawsFilledOutlinedAndDisabledButtons)
{
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
        const AppTheme theme = buildTheme(brightness);
        QWidget window;
        window.setStyleSheet(theme.styleSheet);
        window.setPalette(theme.palette);
        auto *layout = new QVBoxLayout(&window);
        // The buttons start without a parent; adding them to the layout hands them to the window,
        // which deletes them at the end of each round.
        QPushButton *filled = makeButton(QStringLiteral("Back up"), ButtonKind::Filled);
        QPushButton *outlined = makeButton(QStringLiteral("Cancel"), ButtonKind::Outlined);
        QPushButton *disabled = makeButton(QStringLiteral("Restore"), ButtonKind::Filled);
        disabled->setEnabled(false);
        for (QPushButton *b : {filled, outlined, disabled})
            layout->addWidget(b);
        window.resize(240, 200);
        // Drawing comes before any sampling because renderAt2x activates the layout, and the
        // button positions read by inside() are settled only then.
        const QImage image = renderAt2x(&window, theme.colors.background);
        const auto inside = [&](QPushButton *b) {
            // Four pixels in from the left edge at half height, to land on the fill, clear of the
            // border and the text. A height of 41 gives 20.5, which pixelAt doubles to row 41.
            return pixelAt(image, b->x() + 4, b->y() + b->height() / 2.0);
        };
        EXPECT_TRUE(near(inside(filled), QColor(0xFF0A84FF))) << qPrintable(inside(filled).name());
        EXPECT_TRUE(near(inside(outlined), theme.colors.card)) << qPrintable(inside(outlined).name());
        EXPECT_TRUE(near(inside(disabled), theme.colors.fill)) << qPrintable(inside(disabled).name());
        EXPECT_GE(filled->height(), 40);  // 12 above and below the text
    }
}

}  // namespace
}  // namespace lumaret

namespace lumaret {
namespace {

// Whether some pixel of the image is strongly coloured: text is drawn in greys, emoji are not.
bool holdsColour(const QImage &image)
{
    // Both limits are needed. Greys have saturation 0, but a nearly black pixel such as 2, 0, 0
    // has the full 255, and only the floor on value keeps it from counting as colour.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).hsvSaturation() > 120 && image.pixelColor(x, y).value() > 80)
                return true;
    return false;
}

TEST(Theme, EmojiDrawInColourInPlainAndRichText)
{
    // U+2764 is by default a text character; the U+FE0F after it asks for the emoji form. The text
    // that starts with a tag is the rich one, which the test on '<' below relies on.
    for (const QString &text : {QStringLiteral("Done \u2705"), QStringLiteral("<b>Great</b> \U0001F600"),
                                QStringLiteral("Love \u2764\uFE0F")}) {
        QLabel label(text);
        label.setTextFormat(text.startsWith(u'<') ? Qt::RichText : Qt::PlainText);
        label.setFont(uiFont(20));
        // No layout sizes the label, so it takes its own size hint, and only after the font is
        // set, since the hint depends on it.
        label.resize(label.sizeHint());
        EXPECT_TRUE(holdsColour(renderAt2x(&label, Qt::white))) << text.toStdString();
    }
    // The counterpart without emoji shows that ordinary text drawn the same way stays under the
    // limits, so the passes above come from the emoji.
    QLabel plain(QStringLiteral("No emoji here"));
    plain.setFont(uiFont(20));
    plain.resize(plain.sizeHint());
    EXPECT_FALSE(holdsColour(renderAt2x(&plain, Qt::white)));
}

}  // namespace
}  // namespace lumaret
