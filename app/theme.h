#pragma once

#include "widgets/ui/ui_glyphs.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QApplication;
class QWidget;

namespace lumaret {

// The 17 colours of one theme that every screen reads. Two fixed instances, light and dark.
struct AppColors {
    QColor accent;
    QColor accentSoft;
    QColor text;
    QColor textSecondary;
    QColor textTertiary;
    QColor background;
    QColor sidebar;
    QColor card;
    QColor fill;
    QColor border;
    QColor hover;
    QColor success;
    QColor danger;
    QColor warningText;
    QColor warningBackground;
    QColor incomingBubble;
    QColor accentAlt;

    static const AppColors &light();
    static const AppColors &dark();
    // Each colour moved the fraction t (0..1) of the way from a to b; for the change of theme.
    static AppColors blend(const AppColors &a, const AppColors &b, qreal t);

    friend bool operator==(const AppColors &, const AppColors &) = default;
};

// Colours that are the same in both themes.
namespace fixed_colors {
inline constexpr QRgb kPrimary = 0xFF0A84FF;
inline constexpr QRgb kPhoneScreenTop = 0xFF5AB4FF;
inline constexpr QRgb kPhoneScreenBottom = 0xFF0A60D8;
inline constexpr QRgb kWarningOrange = 0xFFFF9500;
inline constexpr QRgb kNeutralGrey = 0xFF9E9E9E;
}  // namespace fixed_colors

enum class Brightness { Light, Dark };

// Everything the application installs for one brightness: the colours, a palette for Qt's own
// widgets and the one style sheet of the buttons, inputs, tooltips and overlays.
struct AppTheme {
    Brightness brightness = Brightness::Light;
    AppColors colors;
    QPalette palette;
    QString styleSheet;
};

AppTheme buildTheme(Brightness brightness);

// Installs the theme for the whole application (palette, style sheet, default font and the
// colours that AppColorsX::c finds). UI thread only; widgets repaint through the palette change.
void installTheme(QApplication &app, const AppTheme &theme);

// Gives one widget tree its own colours (tests render light and dark side by side). The palette
// is set too, so every widget below receives a palette change and rereads its colours.
void installColors(QWidget *root, const AppColors &colors);

struct AppColorsX {
    // The colours in effect at `widget`: those given to it or its nearest ancestor by
    // installColors, else the application's. Throws std::logic_error when no theme was
    // installed anywhere, which is a programming error.
    static const AppColors &c(const QWidget *widget);
};

// The glyph and colour of a category key ("sms", "whatsapp", ...); a grey folder for any other.
struct CategoryStyle {
    Glyph glyph;
    QColor color;
};
CategoryStyle categoryStyle(const QString &categoryKey);

// The colour emoji font that every text of the interface (not the PDFs) falls back to.
inline constexpr char kEmojiFamily[] = "Noto Color Emoji";

// The interface font at a size in logical pixels (fractions kept), weight and letter spacing;
// emoji come from kEmojiFamily.
QFont uiFont(qreal pixelSize, int weight = 400, qreal letterSpacing = 0);

// Reads the system's font list on a worker. The first text the window measures needs it, and
// reading it there would hold up the building of the window; called first at start-up, the UI
// thread finds the list ready or waits only for its end.
void loadFontsInBackground();
// The system's fixed-pitch font at the same kind of size, for command lines and codes.
QFont monoFont(qreal pixelSize);

}  // namespace lumaret
