/*
 * Draws the report's line icons, round avatars and calendar tiles with QPainter. Icons are paths
 * on a 24 by 24 grid, which paintReportIcon scales into a box; reportQIcon uses it to fill pixmaps
 * for buttons. paintAvatar and paintCalendarDay get their text from avatarInitials and
 * calendarMonthText, which hold the rules for missing or unusual input. Each paint function saves
 * the painter and restores it, so the caller's pen, brush, font and transform survive the call.
 */
#include "report_visuals.h"

#include "theme.h"
#include "widgets/ui/formatters.h"
#include "widgets/ui/ui_glyphs.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRegularExpression>

namespace lumaret {

namespace {

// Coordinates run from 0 to 24 with y downwards. The paths are stroked and never filled, so open
// lines are fine and each moveTo lifts the pen. A value without a case gives an empty path, which
// draws nothing.
QPainterPath iconPath(ReportIcon icon)
{
    QPainterPath p;
    switch (icon) {
    case ReportIcon::Back: p.moveTo(15, 5); p.lineTo(8, 12); p.lineTo(15, 19); break;
    case ReportIcon::Stars:
        p.moveTo(10, 3); p.quadTo(11, 10, 17, 11); p.quadTo(11, 12, 10, 19);
        p.quadTo(9, 12, 3, 11); p.quadTo(9, 10, 10, 3);
        p.moveTo(18, 14); p.quadTo(18.5, 17, 21, 18); p.quadTo(18.5, 19, 18, 22);
        p.quadTo(17.5, 19, 15, 18); p.quadTo(17.5, 17, 18, 14);
        break;
    case ReportIcon::Checklist:
        p.moveTo(3, 6); p.lineTo(5, 8); p.lineTo(8, 4);
        p.moveTo(3, 15); p.lineTo(5, 17); p.lineTo(8, 13);
        p.moveTo(11, 6); p.lineTo(21, 6); p.moveTo(11, 15); p.lineTo(21, 15);
        break;
    case ReportIcon::Table:
        p.addRoundedRect(QRectF(3, 4, 18, 16), 2, 2);
        p.moveTo(3, 9); p.lineTo(21, 9); p.moveTo(3, 14.5); p.lineTo(21, 14.5);
        p.moveTo(10, 9); p.lineTo(10, 20);
        break;
    case ReportIcon::Document:
        p.moveTo(6, 3); p.lineTo(14, 3); p.lineTo(19, 8); p.lineTo(19, 21); p.lineTo(6, 21);
        p.closeSubpath(); p.moveTo(14, 3); p.lineTo(14, 8); p.lineTo(19, 8);
        p.moveTo(9, 13); p.lineTo(16, 13); p.moveTo(9, 17); p.lineTo(16, 17);
        break;
    case ReportIcon::Media:
        p.addRoundedRect(QRectF(3, 5, 18, 14), 2, 2);
        p.moveTo(3, 16); p.lineTo(9, 11); p.lineTo(13, 15); p.lineTo(16, 12); p.lineTo(21, 17);
        p.addEllipse(QPointF(16, 9), 1.5, 1.5);
        break;
    case ReportIcon::CallMissed:
        p.moveTo(4, 7); p.lineTo(10, 13); p.lineTo(18, 5); p.moveTo(13, 5); p.lineTo(18, 5);
        p.lineTo(18, 10); p.moveTo(3, 19); p.quadTo(12, 13, 21, 19);
        break;
    case ReportIcon::CallOutgoing:
        p.moveTo(6, 18); p.lineTo(18, 6); p.moveTo(10, 6); p.lineTo(18, 6); p.lineTo(18, 14);
        break;
    case ReportIcon::CallIncoming:
        p.moveTo(18, 6); p.lineTo(6, 18); p.moveTo(6, 10); p.lineTo(6, 18); p.lineTo(14, 18);
        break;
    case ReportIcon::SearchOff:
        p.addEllipse(QPointF(10, 10), 6, 6); p.moveTo(14.5, 14.5); p.lineTo(20, 20);
        p.moveTo(7, 7); p.lineTo(13, 13); p.moveTo(13, 7); p.lineTo(7, 13);
        break;
    case ReportIcon::Inbox:
        p.moveTo(3, 13); p.lineTo(6, 4); p.lineTo(18, 4); p.lineTo(21, 13); p.lineTo(21, 20);
        p.lineTo(3, 20); p.closeSubpath(); p.moveTo(3, 13); p.lineTo(8, 13); p.lineTo(9.5, 16);
        p.lineTo(14.5, 16); p.lineTo(16, 13); p.lineTo(21, 13);
        break;
    case ReportIcon::Close: p.moveTo(6, 6); p.lineTo(18, 18); p.moveTo(18, 6); p.lineTo(6, 18); break;
    }
    return p;
}

}  // namespace

void paintReportIcon(QPainter &painter, ReportIcon icon, const QRectF &box, const QColor &color)
{
    // The shorter side sets the scale, so the icon is centred and not distorted: in a 40 by 20 box
    // the side is 20 and the drawing starts 10 from the left edge.
    const qreal side = std::min(box.width(), box.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The move comes before the scaling, so its offsets are in the caller's units and not in grid
    // units.
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side / 24, side / 24);
    // The width is in grid units and scales with the icon: 2 becomes 1 when the side is 12.
    painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(iconPath(icon));
    painter.restore();
}

QIcon reportQIcon(ReportIcon icon, const QColor &color, int size)
{
    QIcon out;
    for (const bool enabled : {true, false}) {
        // Twice the pixels with a pixel ratio of 2 keeps the icon sharp on dense screens while
        // painting stays in logical units: size 16 gives 32 by 32 pixels, drawn into a 16 by 16
        // box.
        QPixmap pixmap(size * 2, size * 2);
        pixmap.setDevicePixelRatio(2);
        // A new pixmap has undefined content, so it must be cleared before the strokes go on.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        QColor c = color;
        if (!enabled)
            c.setAlphaF(0.4);
        paintReportIcon(painter, icon, QRectF(0, 0, size, size), c);
        // Painting must end before the pixmap is handed to the icon, while the painter no longer
        // holds it.
        painter.end();
        out.addPixmap(pixmap, enabled ? QIcon::Normal : QIcon::Disabled);
    }
    return out;
}

// Takes the first letter of up to two words: "ana maria lopez" gives "AM". A word that starts with
// anything but A to Z or U+00C0 to U+00FF is skipped and the search goes on, so "7 Bob" gives "B"
// and a phone number gives an empty text.
QString avatarInitials(const QString &name)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    QString out;
    for (const QString &word : name.split(spaces, Qt::SkipEmptyParts)) {
        // Empty parts were dropped by the split, so a word has at least one character here.
        const QChar c = word.front();
        const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
                            (c.unicode() >= 0xC0 && c.unicode() <= 0xFF);
        if (!letter)
            continue;
        out += QString(c).toUpper();
        if (out.size() >= 2)
            break;
    }
    return out;
}

void paintAvatar(QPainter &painter, const QRectF &box, const QString &name)
{
    // Glyph and font sizes follow the width alone, so the box should be square.
    const qreal size = box.width();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(box.topLeft(), box.bottomLeft());
    gradient.setColorAt(0, QColor(0xFFA4A9B4));
    gradient.setColorAt(1, QColor(0xFF858A94));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(box);
    const QString initials = avatarInitials(name);
    // Without initials a person glyph stands in, centred at 0.6 of the width: 24 in a box of 40.
    if (initials.isEmpty()) {
        const qreal g = 0.6 * size;
        paintGlyph(painter, Glyph::Person,
                   QRectF(box.center().x() - g / 2, box.center().y() - g / 2, g, g), Qt::white);
    } else {
        painter.setPen(Qt::white);
        painter.setFont(uiFont(0.38 * size, 600));
        painter.drawText(box, Qt::AlignCenter, initials);
    }
    painter.restore();
}

QString calendarMonthText(const std::optional<QDateTime> &date)
{
    if (!date)
        return {};
    // Some languages shorten months with a dot, which is dropped: "sept." becomes "SEPT".
    return fmtPattern(QStringLiteral("MMM"), *date).remove(u'.').toUpper();
}

void paintCalendarDay(QPainter &painter, const QRectF &box, const std::optional<QDateTime> &date,
                      const QColor &card, const QColor &border, const QColor &text)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    // The half-unit inset keeps the border inside the box: the 0.8 stroke reaches 0.4 outwards
    // from its line.
    outline.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    painter.fillPath(outline, card);
    const qreal band = 13;
    QPainterPath bandRect;
    bandRect.addRect(QRectF(box.left(), box.top(), box.width(), band));
    // Cutting the band with the outline keeps the rounded top corners; a plain rectangle would
    // stick out of them.
    painter.fillPath(outline.intersected(bandRect), QColor(0xFFFF3B30));
    painter.setPen(QPen(border, 0.8));
    painter.setBrush(Qt::NoBrush);
    // The border is drawn after both fills, which would otherwise cover its inner half.
    painter.drawPath(outline);
    painter.setPen(Qt::white);
    painter.setFont(uiFont(8.5, 700, 0.3));
    painter.drawText(QRectF(box.left(), box.top(), box.width(), band), Qt::AlignCenter,
                     calendarMonthText(date));
    painter.setPen(text);
    painter.setFont(uiFont(15, 600));
    // The day is centred in what the band leaves, 27 of a height of 40. Without a date it is "?"
    // under an empty band.
    painter.drawText(QRectF(box.left(), box.top() + band, box.width(), box.height() - band),
                     Qt::AlignCenter, date ? QString::number(date->date().day()) : QStringLiteral("?"));
    painter.restore();
}

}  // namespace lumaret
