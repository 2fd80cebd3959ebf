/*
 * Turns one brightness into colours, a palette and a style sheet, and makes them reachable from
 * every widget. buildTheme derives the palette and the sheet from one AppColors value, so the two
 * agree, and changes nothing in the application; installTheme then applies the result. The colours
 * themselves are stored in a child object of the application, or of one widget through
 * installColors, and AppColorsX::c finds them by walking up the parents. A theme therefore has to
 * be installed before a widget asks for its colours. The fonts and the category styles do not
 * depend on the brightness.
 */
#include "theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHash>
#include <QStyle>
#include <QStyleFactory>
#include <QThreadPool>
#include <QWidget>

#include <array>
#include <stdexcept>

namespace lumaret {

namespace {

// The colours given to one object (the application or a widget), kept as its child.
class ColorsHolder final : public QObject {
public:
    // Being a child of the owner is what lets holderOf find the holder, and it also ends the
    // holder's life with the owner's.
    ColorsHolder(QObject *owner, const AppColors &colors) : QObject(owner), colors(colors)
    {
        // The lookup does not go by this name; holderOf matches the dynamic type.
        setObjectName(QStringLiteral("lumaretAppColors"));
    }
    // AppColorsX::c hands out references to this member, so it is overwritten in place when the
    // theme changes.
    AppColors colors;
};

// Not findChild: without a meta-object of its own the holder cannot be told apart by qobject_cast.
ColorsHolder *holderOf(const QObject *owner)
{
    // Direct children only: a holder further down belongs to another widget and must not answer
    // for this one.
    for (QObject *child : owner->children()) {
        if (auto *holder = dynamic_cast<ColorsHolder *>(child))
            return holder;
    }
    return nullptr;
}

// Reuses the holder when there is one. An owner so keeps a single holder, and references obtained
// earlier stay valid and show the new colours.
void setColorsOn(QObject *owner, const AppColors &colors)
{
    if (ColorsHolder *holder = holderOf(owner))
        holder->colors = colors;
    else
        new ColorsHolder(owner, colors);
}

// Purely positional: v must follow the field order of AppColors, so v[0] is accent, v[5]
// background and v[16] accentAlt. Two swapped entries still compile, and a table that is too short
// is filled with zeros, which are fully transparent colours.
AppColors makeColors(const std::array<QRgb, 17> &v)
{
    // fromRgba keeps the alpha byte, which the QColor constructor taking a QRgb ignores.
    return {QColor::fromRgba(v[0]),  QColor::fromRgba(v[1]),  QColor::fromRgba(v[2]),
            QColor::fromRgba(v[3]),  QColor::fromRgba(v[4]),  QColor::fromRgba(v[5]),
            QColor::fromRgba(v[6]),  QColor::fromRgba(v[7]),  QColor::fromRgba(v[8]),
            QColor::fromRgba(v[9]),  QColor::fromRgba(v[10]), QColor::fromRgba(v[11]),
            QColor::fromRgba(v[12]), QColor::fromRgba(v[13]), QColor::fromRgba(v[14]),
            QColor::fromRgba(v[15]), QColor::fromRgba(v[16])};
}

// Moves each channel, alpha included, the fraction t from a to b. It does not limit t; callers
// keep it within 0 to 1, since a channel outside 0 to 255 would make the colour invalid.
QColor mix(const QColor &a, const QColor &b, qreal t)
{
    // The hover shade of the primary button, 0.08 towards white, takes red from 10 to 10 + 245 *
    // 0.08 = 29.6, rounded to 30. A falling channel works the same way with a negative difference.
    const auto lerp = [t](int x, int y) { return qRound(x + (y - x) * t); };
    return QColor(lerp(a.red(), b.red()), lerp(a.green(), b.green()), lerp(a.blue(), b.blue()),
                  lerp(a.alpha(), b.alpha()));
}

// Replaces the alpha instead of scaling it. The colour is taken by value, so the caller's own
// stays as it was.
QColor withAlpha(QColor c, qreal alpha)
{
    c.setAlphaF(alpha);
    return c;
}

// Opaque colours become #rrggbb. Others need rgba() with the alpha as a number up to 255: the
// light theme's scroll handle, A1A1A6 at 0.55, gives rgba(161, 161, 166, 140).
QString css(const QColor &c)
{
    if (c.alpha() == 255)
        return c.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha());
}

// Sizes are written in points so that the fractional pixel sizes survive (96 logical dpi).
QString pt(qreal px)
{
    // At 96 dots per inch a pixel is 72 / 96 = 0.75 point, so 13.5 pixels become 10.125pt and 13
    // become 9.75pt.
    return QString::number(px * 0.75, 'g', 6) + QStringLiteral("pt");
}

// setColor without a group writes the active, inactive and disabled groups alike, so the general
// roles come first and the disabled exceptions last.
QPalette makePalette(const AppColors &c)
{
    QPalette p;
    const QColor primary = QColor::fromRgba(fixed_colors::kPrimary);
    p.setColor(QPalette::Window, c.background);
    p.setColor(QPalette::WindowText, c.text);
    p.setColor(QPalette::Base, c.fill);
    p.setColor(QPalette::AlternateBase, c.hover);
    p.setColor(QPalette::Text, c.text);
    p.setColor(QPalette::Button, c.card);
    p.setColor(QPalette::ButtonText, c.text);
    p.setColor(QPalette::BrightText, c.background);
    p.setColor(QPalette::Highlight, primary);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, c.textTertiary);
    // Tooltips are inverted, with the text colour as their ground, as in the QToolTip rule of the
    // style sheet.
    p.setColor(QPalette::ToolTipBase, c.text);
    p.setColor(QPalette::ToolTipText, c.background);
    p.setColor(QPalette::Link, c.accent);
    p.setColor(QPalette::LinkVisited, c.accent);
    p.setColor(QPalette::Light, c.card);
    p.setColor(QPalette::Midlight, c.hover);
    p.setColor(QPalette::Mid, c.border);
    p.setColor(QPalette::Dark, c.textTertiary);
    p.setColor(QPalette::Shadow, QColor(0, 0, 0, 60));
    // Has to follow the calls above, which would otherwise overwrite the disabled group with the
    // normal text colour.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, c.textTertiary);
    return p;
}

// The style sheet, with {name} standing for a colour and [size] for a text size in pixels.
const char *const kStyleSheet = R"(
QPushButton {
    background: {primary}; color: #ffffff; border: none; border-radius: 9px;
    padding: 12px 16px; font-size: [13.5]; font-weight: 600;
}
QPushButton:hover { background: {primaryHover}; }
QPushButton:pressed { background: {primaryPressed}; }
QPushButton:disabled { background: {fill}; color: {textTertiary}; }
QPushButton[kind="outlined"] {
    background: {card}; color: {text}; border: 1px solid {border};
    padding: 11px 15px; font-size: [13]; font-weight: 500;
}
QPushButton[kind="outlined"]:hover { background: {hover}; }
QPushButton[kind="outlined"]:pressed { background: {border}; }
QPushButton[kind="outlined"]:disabled { color: {textTertiary}; }
QPushButton[kind="text"] {
    background: transparent; color: {primary}; padding: 8px 12px;
    font-size: [13]; font-weight: 600;
}
QPushButton[kind="text"]:hover { background: {primaryTint}; }
QPushButton[kind="text"]:pressed { background: {primaryTintPressed}; }
QPushButton[kind="text"]:disabled { background: transparent; color: {textTertiary}; }
QDialogButtonBox QPushButton {
    background: {card}; color: {text}; border: 1px solid {border};
    padding: 7px 14px; font-size: [13]; font-weight: 500;
}
QDialogButtonBox QPushButton:hover { background: {hover}; }
QDialogButtonBox QPushButton:default {
    background: {primary}; color: #ffffff; border: 1px solid {primary}; font-weight: 600;
}
QDialogButtonBox QPushButton:default:hover { background: {primaryHover}; }
QDialogButtonBox QPushButton:disabled {
    background: {fill}; color: {textTertiary}; border: 1px solid {fill};
}
QLineEdit, QPlainTextEdit, QTextEdit[inputField="true"], QSpinBox, QComboBox {
    background: {fill}; color: {text}; border: 2px solid transparent; border-radius: 9px;
    padding: 9px 10px; font-size: [13]; selection-background-color: {primary};
    selection-color: #ffffff;
}
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit[inputField="true"]:focus, QSpinBox:focus,
QComboBox:focus { border: 2px solid {primary}; }
QLineEdit:disabled, QPlainTextEdit:disabled { color: {textTertiary}; }
QComboBox { padding-right: 30px; }
QComboBox::drop-down {
    subcontrol-origin: padding; subcontrol-position: center right; width: 28px; border: none;
}
QComboBox::down-arrow { image: url(:/ui/chevron-down-{shade}.svg); width: 12px; height: 12px; }
QComboBox QAbstractItemView {
    background: {card}; color: {text}; border: 1px solid {border}; padding: 4px; outline: 0;
    selection-background-color: {accentSoft}; selection-color: {text}; font-size: [13];
}
QMenu {
    background: {card}; color: {text}; border: 1px solid {border}; border-radius: 8px;
    padding: 5px; font-size: [13];
}
QMenu::item { padding: 6px 24px 6px 12px; border-radius: 6px; background: transparent; }
QMenu::item:selected { background: {accentSoft}; color: {text}; }
QMenu::item:disabled { color: {textTertiary}; background: transparent; }
QMenu::separator { height: 1px; background: {border}; margin: 4px 8px; }
QMenuBar { background: {sidebar}; color: {text}; font-size: [13]; }
QMenuBar::item { padding: 4px 10px; background: transparent; border-radius: 6px; }
QMenuBar::item:selected, QMenuBar::item:pressed { background: {hover}; }
QPushButton#mediaMenuButton { padding-right: 30px; }
QPushButton#mediaMenuButton::menu-indicator { right: 11px; }
QPushButton::menu-indicator {
    image: url(:/ui/chevron-down-{shade}.svg); subcontrol-origin: padding;
    subcontrol-position: center right; width: 10px; height: 10px;
}
QScrollArea#pageScaffold, QScrollArea#pageScaffold QScrollArea { background: transparent; }
QScrollBar:vertical {
    background: transparent; width: 10px; margin: 0; border: none;
}
QScrollBar:horizontal {
    background: transparent; height: 10px; margin: 0; border: none;
}
QScrollBar::handle:vertical {
    background: {scrollHandle}; border-radius: 3px; min-height: 32px; margin: 2px 2px 2px 2px;
}
QScrollBar::handle:horizontal {
    background: {scrollHandle}; border-radius: 3px; min-width: 32px; margin: 2px 2px 2px 2px;
}
QScrollBar::handle:hover, QScrollBar::handle:pressed { background: {scrollHandleHover}; }
QScrollBar::add-line, QScrollBar::sub-line {
    width: 0; height: 0; border: none; background: none;
}
QScrollBar::add-page, QScrollBar::sub-page, QAbstractScrollArea::corner { background: none; }
QToolTip {
    background: {text}; color: {background}; border: none; border-radius: 6px;
    padding: 4px 8px; font-size: [12];
}
QLabel#snackBarText { color: {background}; font-size: [13]; }
QPushButton#snackBarAction {
    background: transparent; color: {snackAction}; padding: 6px 10px;
    font-size: [13]; font-weight: 600;
}
QPushButton#snackBarAction:hover { background: {snackActionHover}; }
QToolButton#snackBarClose { background: transparent; border: none; padding: 4px; }
)";

// Fills the template in three passes: the icon shade, the colours, then the text sizes. A
// placeholder that no pass knows stays in the sheet as it is, so a new {name} needs an entry in
// the hash and a new [size] one in the list of sizes.
QString styleSheetFor(const AppColors &c, Brightness brightness)
{
    const QColor primary = QColor::fromRgba(fixed_colors::kPrimary);
    // The action runs against the theme, with the paler blue in the light one, just as the snack
    // bar's label is written in the page's background colour.
    const QColor snackAction = brightness == Brightness::Dark ? primary : QColor(0xFF64B1FF);
    const QHash<QString, QColor> colors = {
        {QStringLiteral("primary"), primary},
        {QStringLiteral("primaryHover"), mix(primary, Qt::white, 0.08)},
        {QStringLiteral("primaryPressed"), mix(primary, Qt::black, 0.1)},
        {QStringLiteral("primaryTint"), QColor(primary.red(), primary.green(), primary.blue(), 20)},
        {QStringLiteral("primaryTintPressed"),
         QColor(primary.red(), primary.green(), primary.blue(), 36)},
        {QStringLiteral("text"), c.text},
        {QStringLiteral("textTertiary"), c.textTertiary},
        {QStringLiteral("background"), c.background},
        {QStringLiteral("card"), c.card},
        {QStringLiteral("fill"), c.fill},
        {QStringLiteral("border"), c.border},
        {QStringLiteral("hover"), c.hover},
        {QStringLiteral("accentSoft"), c.accentSoft},
        {QStringLiteral("sidebar"), c.sidebar},
        {QStringLiteral("scrollHandle"), withAlpha(c.textTertiary, 0.55)},
        {QStringLiteral("scrollHandleHover"), withAlpha(c.textSecondary, 0.75)},
        {QStringLiteral("snackAction"), snackAction},
        {QStringLiteral("snackActionHover"), QColor(snackAction.red(), snackAction.green(),
                                                    snackAction.blue(), 28)},
    };
    // The template is read as Latin-1, so it must not hold characters beyond that set.
    QString sheet = QString::fromLatin1(kStyleSheet).trimmed();
    // This is part of a resource file name and not a colour, hence its own pass: the dark theme
    // loads chevron-down-dark.svg.
    sheet.replace(QStringLiteral("{shade}"),
                  brightness == Brightness::Dark ? QStringLiteral("dark") : QStringLiteral("light"));
    // The braces belong to the search text, so {text} does not match inside {textTertiary}, and a
    // rule's own opening brace, followed by a space or line break, is left alone. The hash has no
    // fixed order, which does no harm because the inserted values contain no braces.
    for (auto it = colors.cbegin(); it != colors.cend(); ++it)
        sheet.replace(u'{' + it.key() + u'}', css(it.value()));
    // QString::number(13.0) gives "13", so the search text is [13] and not [13.0]. Attribute
    // selectors such as [kind="text"] do not match.
    for (const qreal px : {12.0, 13.0, 13.5})
        sheet.replace(u'[' + QString::number(px) + u']', pt(px));
    return sheet;
}

// Looks at this object alone; null tells AppColorsX::c to go on to the next parent.
const AppColors *colorsOf(const QObject *object)
{
    const ColorsHolder *holder = holderOf(object);
    return holder ? &holder->colors : nullptr;
}

}  // namespace

// Built on the first call and kept for the life of the process, so the reference may be held.
const AppColors &AppColors::light()
{
    // The order is that of the AppColors fields: the third value is the text, the sixth the
    // background.
    static const AppColors colors = makeColors({
        0xFF0A84FF, 0xFFEAF3FF, 0xFF1D1D1F, 0xFF6E6E73, 0xFFA1A1A6, 0xFFFFFFFF,
        0xFFF4F4F6, 0xFFFFFFFF, 0xFFF2F2F5, 0xFFE3E3E8, 0xFFF5F5F8, 0xFF28A745,
        0xFFFF3B30, 0xFF9A6A12, 0xFFFFF6E6, 0xFFE9E9EB, 0xFF0A84FF,
    });
    return colors;
}

const AppColors &AppColors::dark()
{
    // Same field order as the light table. The two greys for secondary and tertiary text trade
    // places here, while both accents other than the soft one stay the same.
    static const AppColors colors = makeColors({
        0xFF0A84FF, 0xFF15273D, 0xFFF5F5F7, 0xFFA1A1A6, 0xFF6E6E73, 0xFF1E1E20,
        0xFF26262A, 0xFF2C2C30, 0xFF34343A, 0xFF3A3A40, 0xFF303035, 0xFF32D74B,
        0xFFFF453A, 0xFFFFC966, 0xFF3A2E17, 0xFF3A3A3C, 0xFF0A84FF,
    });
    return colors;
}

// Written out field by field in declaration order, so a colour added to AppColors has to be added
// here, in makeColors and in both tables. Halfway from light to dark, the red of the text is 29 +
// (245 - 29) * 0.5 = 137.
AppColors AppColors::blend(const AppColors &a, const AppColors &b, qreal t)
{
    // A fraction beyond either end gives that end's theme, which keeps mix within its range.
    t = qBound<qreal>(0, t, 1);
    return {mix(a.accent, b.accent, t),
            mix(a.accentSoft, b.accentSoft, t),
            mix(a.text, b.text, t),
            mix(a.textSecondary, b.textSecondary, t),
            mix(a.textTertiary, b.textTertiary, t),
            mix(a.background, b.background, t),
            mix(a.sidebar, b.sidebar, t),
            mix(a.card, b.card, t),
            mix(a.fill, b.fill, t),
            mix(a.border, b.border, t),
            mix(a.hover, b.hover, t),
            mix(a.success, b.success, t),
            mix(a.danger, b.danger, t),
            mix(a.warningText, b.warningText, t),
            mix(a.warningBackground, b.warningBackground, t),
            mix(a.incomingBubble, b.incomingBubble, t),
            mix(a.accentAlt, b.accentAlt, t)};
}

// The colours are set first because the palette and the sheet are both computed from them.
AppTheme buildTheme(Brightness brightness)
{
    AppTheme theme;
    theme.brightness = brightness;
    theme.colors = brightness == Brightness::Dark ? AppColors::dark() : AppColors::light();
    theme.palette = makePalette(theme.colors);
    theme.styleSheet = styleSheetFor(theme.colors, brightness);
    return theme;
}

void installTheme(QApplication &app, const AppTheme &theme)
{
    // Fusion draws what the style sheet leaves alone the same way on every desktop.
    if (QApplication::style()->name().compare(u"fusion", Qt::CaseInsensitive) != 0) {
        // create returns null when the style is not available, and the current one then stays.
        // setStyle takes ownership of the new style.
        if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
            QApplication::setStyle(fusion);
    }
    // The colours go in before the palette and the sheet: those calls send change events, and a
    // widget that rereads its colours in response must find the new ones.
    setColorsOn(&app, theme.colors);
    // Becomes the default for text whose size neither a widget nor the style sheet sets: 14
    // pixels, or 10.5 points.
    QApplication::setFont(uiFont(14));
    QApplication::setPalette(theme.palette);
    app.setStyleSheet(theme.styleSheet);
}

// Stores the colours before the palette change tells the widgets to reread them. The application's
// style sheet is not rebuilt, so the rules in it keep the application's colours even below this
// root.
void installColors(QWidget *root, const AppColors &colors)
{
    setColorsOn(root, colors);
    root->setPalette(makePalette(colors));
}

// The reference points into the holder that was found. A later install on the same owner changes
// what it shows, so copy the value to keep the old colours, for instance as the start of a blend.
const AppColors &AppColorsX::c(const QWidget *widget)
{
    // Starts at the widget itself, so its own colours win over its parents'. A null widget skips
    // the loop and gets the application's.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (const AppColors *colors = colorsOf(w))
            return *colors;
    }
    // Without an application object there is nothing left to ask, and the lookup ends in the
    // exception.
    if (qApp) {
        if (const AppColors *colors = colorsOf(qApp))
            return *colors;
    }
    throw std::logic_error("AppColorsX::c: no theme installed above this widget");
}

// Keys are matched exactly, case included, so "SMS" gets the grey folder.
CategoryStyle categoryStyle(const QString &categoryKey)
{
    static const QHash<QString, CategoryStyle> styles = {
        {QStringLiteral("sms"), {Glyph::ChatBubble, QColor(0xFF34C759)}},
        {QStringLiteral("whatsapp"), {Glyph::Forum, QColor(0xFF1FAF5A)}},
        {QStringLiteral("calls"), {Glyph::Phone, QColor(0xFF30B0C7)}},
        {QStringLiteral("contacts"), {Glyph::Person, QColor(0xFFFF9500)}},
        {QStringLiteral("notes"), {Glyph::StickyNote, QColor(0xFFE5B000)}},
        {QStringLiteral("calendar"), {Glyph::CalendarEvent, QColor(0xFFFF3B30)}},
        {QStringLiteral("safari"), {Glyph::Explore, QColor(0xFF0A84FF)}},
        {QStringLiteral("photos"), {Glyph::PhotoLibrary, QColor(0xFFAF52DE)}},
    };
    return styles.value(categoryKey, {Glyph::Folder, QColor(fixed_colors::kNeutralGrey)});
}

void loadFontsInBackground()
{
    // Returns without waiting. The task captures nothing, so it depends on no object of the
    // caller.
    QThreadPool::globalInstance()->start([] {
        // The list is dropped; the call is made for the loading it causes.
        QFontDatabase::families();
        // The fixed-pitch family is found through the font configuration's fallbacks, which the
        // process keeps once looked up: the first command box would otherwise look them up on
        // the UI thread.
        (void)QFontMetrics(monoFont(12.5)).height();
    });
}

// Families are tried in the order given, character by character, so a glyph missing from the first
// comes from a later one.
QFont uiFont(qreal pixelSize, int weight, qreal letterSpacing)
{
    QFont font;
    // Colour emoji come before the fonts that draw some of them in outline only.
    font.setFamilies({QStringLiteral("Liberation Sans"), QString::fromLatin1(kEmojiFamily),
                      QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans")});
    // Set in points because QFont's pixel size is a whole number: 13.5 pixels survive as 10.125
    // points.
    font.setPointSizeF(pixelSize * 0.75);
    // Qt 6 weights use the 1 to 1000 scale of CSS, so 400 is normal and 600 semi-bold.
    font.setWeight(static_cast<QFont::Weight>(weight));
    // Zero leaves the spacing unset on the font instead of setting it explicitly.
    if (letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}

QFont monoFont(qreal pixelSize)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(pixelSize * 0.75);
    return font;
}

}  // namespace lumaret
