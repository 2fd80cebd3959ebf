#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace lumaret {

// The application's own glyphs, drawn as filled shapes on a 24-unit grid.
enum class Glyph {
    ChatBubble,
    Forum,
    Phone,
    Person,
    StickyNote,
    CalendarEvent,
    Explore,
    PhotoLibrary,
    Folder,
    Info,
    Warning,
    Error,
    CheckCircle,
    Close,
    Lock,
    LockOpen,
    Copy,
    Search,
    Smartphone,
    Refresh,
    Download,
    Settings,
    Link,
    Key,
    Cloud,
    PlayCircle,
    Play,
    Heart,
    Place,
    OpenInNew,
    ChevronLeft,
    ChevronRight,
    Check,
    VisibilityOff,
    Delete,
    History,
    Checklist,
    Stars,
    Send,
    Sweep,
    Pause,
    FileSheet,
    Image,
    Block,
};

// Paints the glyph filling `box` (kept square and centred) in one colour.
void paintGlyph(QPainter &painter, Glyph glyph, const QRectF &box, const QColor &color);

// The glyph as an icon `size` wide at pixel ratio 2, drawn `inset` inside its square.
QIcon glyphQIcon(Glyph glyph, const QColor &color, int size = 16, qreal inset = 0);

// One glyph at a fixed size; the colour defaults to the palette's text colour.
class GlyphIcon final : public QWidget {
public:
    GlyphIcon(Glyph glyph, qreal size, QColor color = QColor(), QWidget *parent = nullptr);
    void setColor(const QColor &color);
    void setGlyph(Glyph glyph);
    Glyph glyph() const { return _glyph; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Glyph _glyph;
    qreal _size;
    QColor _color;
};

}  // namespace lumaret
