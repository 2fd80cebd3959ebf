/*
 * Builds each icon as a filled path on a 24 by 24 grid, y pointing down, and paints it in one
 * colour at the size asked for. Small helpers give boxes, circles, polygons and stroked lines,
 * which the shape functions join and cut so that holes let the background through. buildShape
 * picks the shape for a glyph, shapeOf keeps it for the thread, and paintGlyph maps the grid onto
 * a box. The icon maker and the GlyphIcon widget both draw through paintGlyph.
 */
#include "ui_glyphs.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPixmap>
#include <QTransform>

#include <cmath>

namespace lumaret {

namespace {

// Turns a line into the area it covers, since glyphs are filled with a brush and have no pen.
// simplified merges the places where the outline overlaps itself, so that later unions and cuts
// work on plain areas.
QPainterPath stroke(const QPainterPath &line, qreal width)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(line).simplified();
}

QPainterPath rounded(qreal x, qreal y, qreal w, qreal h, qreal r)
{
    QPainterPath p;
    p.addRoundedRect(QRectF(x, y, w, h), r, r);
    return p;
}

QPainterPath circle(qreal cx, qreal cy, qreal r)
{
    QPainterPath p;
    p.addEllipse(QPointF(cx, cy), r, r);
    return p;
}

QPainterPath polygon(std::initializer_list<QPointF> points)
{
    QPainterPath p;
    p.addPolygon(QPolygonF(QList<QPointF>(points)));
    p.closeSubpath();
    return p;
}

QPainterPath line(QPointF from, QPointF to)
{
    QPainterPath p(from);
    p.lineTo(to);
    return p;
}

// A mark cut out of a round or triangular sign: a bar with a dot above ('i') or below ('!').
QPainterPath signMark(qreal cx, qreal top, qreal bottom, bool dotFirst)
{
    // For (12, 7.6, 17, true) the dot is centred at y = 7.6 and the bar runs from 10.2 to 17. With
    // the dot's radius of 1.15, the 2.6 leaves a gap of 1.45 between them.
    const qreal dotY = dotFirst ? top : bottom;
    const qreal barTop = dotFirst ? top + 2.6 : top;
    const qreal barBottom = dotFirst ? bottom : bottom - 2.6;
    return rounded(cx - 1, barTop, 2, barBottom - barTop, 1).united(circle(cx, dotY, 1.15));
}

QPainterPath chatBubble()
{
    // The tail starts inside the bubble, whose lower edge is at y = 18, so the union has no seam
    // and only the tip below shows.
    return rounded(2, 2.5, 20, 15.5, 3.5).united(polygon({{3, 14}, {3, 22}, {9.5, 17}}));
}

QPainterPath forum()
{
    const QPainterPath back =
        rounded(2, 2, 14, 11, 2.5).united(polygon({{2.6, 10}, {2.6, 16.5}, {7, 12.5}}));
    const QPainterPath front =
        rounded(8, 8, 14, 11, 2.5).united(polygon({{21.4, 15}, {21.4, 22}, {16.5, 18.5}}));
    // The front bubble's box grown by 1.5 on each side. It must be cut from the back bubble before
    // the front one is added, or it would remove that too.
    const QPainterPath gap = rounded(6.5, 6.5, 17, 14, 3.5);
    return back.subtracted(gap).united(front);
}

QPainterPath phone()
{
    QPainterPath curve(QPointF(6.5, 4.5));
    curve.cubicTo(QPointF(3.5, 9), QPointF(13, 21), QPointF(19.5, 17.5));
    QPainterPath ear;
    ear.addEllipse(QPointF(7.3, 4.8), 3.2, 2.6);
    QPainterPath mouth;
    mouth.addEllipse(QPointF(19.2, 16.7), 2.6, 3.2);
    // A thick curve makes the handle, and an ellipse at each end widens it into the ear and mouth
    // pieces.
    return stroke(curve, 4.2).united(ear).united(mouth);
}

QPainterPath person()
{
    QPainterPath body(QPointF(4, 20));
    body.lineTo(4, 18.5);
    body.cubicTo(4, 15, 8.5, 13.5, 12, 13.5);
    body.cubicTo(15.5, 13.5, 20, 15, 20, 18.5);
    body.lineTo(20, 20);
    body.closeSubpath();
    return circle(12, 7.5, 4).united(body);
}

QPainterPath stickyNote()
{
    const QPainterPath page = rounded(3, 3, 18, 18, 2.5).subtracted(polygon({{14, 22}, {22, 14}, {22, 22}}));
    const QPainterPath lines =
        rounded(6.5, 7.5, 11, 1.8, 0.9).united(rounded(6.5, 11.5, 7, 1.8, 0.9));
    return page.subtracted(lines).united(polygon({{15, 21}, {15, 15}, {21, 15}}));
}

QPainterPath calendarEvent()
{
    // Only the part below y = 9.5 is hollowed out, which leaves a solid header band with the rings
    // standing up from it.
    const QPainterPath frame =
        rounded(3, 4.5, 18, 16.5, 2.5).subtracted(rounded(5, 9.5, 14, 9.5, 1));
    const QPainterPath rings = rounded(6.8, 2, 2.4, 5, 1.2).united(rounded(14.8, 2, 2.4, 5, 1.2));
    return frame.united(rings).united(rounded(12.5, 12.5, 4.5, 4.5, 1));
}

QPainterPath explore()
{
    const QPainterPath needle = polygon({{17, 7}, {13.6, 13.6}, {7, 17}, {10.4, 10.4}});
    // The pivot goes in after the needle has been cut out, or it would vanish in the hole.
    return circle(12, 12, 10).subtracted(needle).united(circle(12, 12, 1.3));
}

QPainterPath photoLibrary()
{
    const QPainterPath front = rounded(6, 2, 16, 16, 2.5);
    const QPainterPath hills = polygon({{8.5, 15.5}, {12, 10.5}, {14.5, 13.5}, {16.5, 11.5}, {19.5, 15.5}});
    // Cutting a box shifted up and right leaves an L along the left and bottom, two units thick
    // and two units away from the front picture.
    const QPainterPath back = rounded(2, 6, 16, 16, 2.5).subtracted(rounded(4, 4, 20, 16, 1));
    return front.subtracted(hills).subtracted(circle(17.5, 6.5, 1.6)).united(back);
}

QPainterPath folder()
{
    QPainterPath tab(QPointF(2, 6));
    tab.quadTo(2, 4, 4, 4);
    tab.lineTo(9.2, 4);
    tab.lineTo(11.5, 6.5);
    // Half a unit below the body's top edge, so that tab and body overlap and join.
    tab.lineTo(2, 6.5);
    tab.closeSubpath();
    return tab.united(rounded(2, 6, 20, 14, 2));
}

QPainterPath lock(bool open)
{
    QPainterPath shackle(QPointF(open ? 16 : 8, 11));
    shackle.lineTo(open ? 16 : 8, 7.5);
    // The negative sweep runs clockwise, from the left leg over the top to the right. A closed
    // shackle spans x = 8 to 16; an open one starts at 16, swings out to 24 and has no right leg
    // down to the body.
    shackle.arcTo(QRectF(open ? 16 : 8, 3.5, 8, 8), 180, -180);
    if (!open)
        shackle.lineTo(16, 11);
    const QPainterPath body = rounded(4.5, 10, open ? 13 : 15, 11, 2.2);
    const QPainterPath keyhole = circle(open ? 11 : 12, 15.5, 1.6);
    QPainterPath result = body.subtracted(keyhole).united(stroke(shackle, 2.2));
    // With its stroke the open shackle reaches x = 25.1, so the whole lock moves left to end about
    // at the grid's edge.
    if (open)
        result.translate(-1, 0);
    return result;
}

QPainterPath copy()
{
    const QPainterPath front = rounded(8, 6, 13, 16, 2);
    // Only the left and top edges of the back sheet are drawn, with a gap of two units to the
    // front one.
    QPainterPath back(QPointF(5, 17));
    back.lineTo(5, 4.5);
    back.quadTo(5, 3, 6.5, 3);
    back.lineTo(15.5, 3);
    return front.united(stroke(back, 2));
}

QPainterPath search()
{
    QPainterPath ring;
    ring.addEllipse(QPointF(10, 10), 6, 6);
    // The handle starts about 6.4 from the ring's centre, within the ring's band of 4.8 to 7.2, so
    // it joins without showing in the lens.
    return stroke(ring, 2.4).united(stroke(line({14.5, 14.5}, {20.5, 20.5}), 2.6));
}

QPainterPath refresh()
{
    QPainterPath arc;
    // Without arcMoveTo, arcTo would first draw a line from the origin. The arc leaves 70 degrees
    // open on the right, where the arrowhead sits.
    arc.arcMoveTo(QRectF(4.5, 4.5, 15, 15), 50);
    arc.arcTo(QRectF(4.5, 4.5, 15, 15), 50, 290);
    return stroke(arc, 2.2).united(polygon({{20.5, 3.5}, {20.5, 10}, {14, 10}}));
}

QPainterPath checkCircle()
{
    QPainterPath tick(QPointF(7.5, 12.3));
    tick.lineTo(10.5, 15.3);
    tick.lineTo(16.5, 9.3);
    return circle(12, 12, 10).subtracted(stroke(tick, 2.2));
}

QPainterPath warning()
{
    const QPainterPath triangle = polygon({{12, 3.5}, {21, 19.5}, {3, 19.5}});
    // The stroke rounds the corners and adds 1.25 all round, but alone it would be hollow, so the
    // triangle itself is joined in before the mark is cut.
    return stroke(triangle, 2.5).united(triangle).subtracted(signMark(12, 9, 17.6, false));
}

QPainterPath download()
{
    QPainterPath tray(QPointF(4, 15));
    tray.lineTo(4, 20);
    tray.lineTo(20, 20);
    tray.lineTo(20, 15);
    // The shaft ends inside the arrowhead, whose tip at y = 16.5 stays clear of the tray's floor,
    // which begins at 18.8.
    return stroke(line({12, 3}, {12, 13}), 2.4)
        .united(polygon({{6.5, 10.5}, {17.5, 10.5}, {12, 16.5}}))
        .united(stroke(tray, 2.4));
}

QPainterPath settings()
{
    QPainterPath teeth;
    for (int i = 0; i < 8; ++i) {
        // A QTransform applies the call made last first: each tooth, built around the origin, is
        // turned and then moved to the centre. Teeth span 5 to 11 units from the centre, so their
        // feet are rooted in the disc of radius 7.5.
        QTransform turn;
        turn.translate(12, 12);
        turn.rotate(45.0 * i);
        teeth.addPath(turn.map(rounded(-2, -11, 4, 6, 1)));
    }
    return circle(12, 12, 7.5).united(teeth.simplified()).subtracted(circle(12, 12, 3.2));
}

QPainterPath link()
{
    // The links are added side by side, not united, so that both outlines survive where they
    // overlap between x = -1.5 and 1.5. They lie level around the origin until the turn makes the
    // chain rise to the right.
    QPainterPath links;
    links.addRoundedRect(QRectF(-9, -3.6, 10.5, 7.2), 3.6, 3.6);
    links.addRoundedRect(QRectF(-1.5, -3.6, 10.5, 7.2), 3.6, 3.6);
    QTransform turn;
    turn.translate(12, 12);
    turn.rotate(-45);
    return stroke(turn.map(links), 2.2);
}

QPainterPath key()
{
    const QPainterPath bow = circle(7.5, 12, 4.8).subtracted(circle(7.5, 12, 1.9));
    // The shaft begins at x = 11, within the bow's rim of 9.4 to 12.3, so it joins without
    // entering the hole.
    return bow.united(rounded(11, 10.8, 10.5, 2.4, 1))
        .united(rounded(16, 12, 2.4, 4.5, 0.8))
        .united(rounded(19.3, 12, 2.2, 3.5, 0.8));
}

QPainterPath cloud()
{
    // The box closes the hollow under the middle circle, whose lowest point is only y = 16.5.
    return circle(8, 14.5, 4.5)
        .united(circle(13, 10.5, 6))
        .united(circle(18, 14.5, 4))
        .united(rounded(8, 13, 10, 5.5, 1));
}

QPainterPath heart()
{
    // From the bottom tip up the left side to the dip at (12, 6.2), then down the right. The
    // halves mirror each other about x = 12, so a point changed on one side needs its partner at
    // 24 - x.
    QPainterPath p(QPointF(12, 20.5));
    p.cubicTo(5, 15.5, 2.5, 12, 2.5, 8.5);
    p.cubicTo(2.5, 5.5, 4.8, 3.5, 7.5, 3.5);
    p.cubicTo(9.4, 3.5, 11, 4.6, 12, 6.2);
    p.cubicTo(13, 4.6, 14.6, 3.5, 16.5, 3.5);
    p.cubicTo(19.2, 3.5, 21.5, 5.5, 21.5, 8.5);
    p.cubicTo(21.5, 12, 19, 15.5, 12, 20.5);
    p.closeSubpath();
    return p;
}

QPainterPath place()
{
    QPainterPath pin(QPointF(12, 22));
    pin.cubicTo(7, 16, 5, 12.5, 5, 9);
    pin.cubicTo(5, 5, 8.1, 2, 12, 2);
    pin.cubicTo(15.9, 2, 19, 5, 19, 9);
    pin.cubicTo(19, 12.5, 17, 16, 12, 22);
    pin.closeSubpath();
    return pin.subtracted(circle(12, 9, 2.6));
}

QPainterPath openInNew()
{
    // The frame stays open between (11, 4.5) and (19.5, 13) to make room for the arrow leaving
    // through that corner.
    QPainterPath box(QPointF(11, 4.5));
    box.lineTo(4.5, 4.5);
    box.lineTo(4.5, 19.5);
    box.lineTo(19.5, 19.5);
    box.lineTo(19.5, 13);
    return stroke(box, 2.2)
        .united(stroke(line({11, 13}, {19.5, 4.5}), 2.2))
        .united(polygon({{13.5, 3}, {21, 3}, {21, 10.5}}));
}

QPainterPath chevron(bool left)
{
    // The two directions mirror each other about x = 12: 15 and 8 become 9 and 16.
    QPainterPath p(QPointF(left ? 15 : 9, 5));
    p.lineTo(left ? 8 : 16, 12);
    p.lineTo(left ? 15 : 9, 19);
    return stroke(p, 2.6);
}

QPainterPath visibilityOff()
{
    QPainterPath eye(QPointF(2, 12));
    eye.quadTo(12, 1, 22, 12);
    eye.quadTo(12, 23, 2, 12);
    eye.closeSubpath();
    const QPainterPath open = eye.subtracted(circle(12, 12, 4.6)).united(circle(12, 12, 2.6));
    const QPainterPath slash = line({4, 3}, {20, 21});
    // The wide stroke clears a path through the eye before the thin slash goes in; 4.4 against 2
    // leaves 1.2 free on either side.
    return open.subtracted(stroke(slash, 4.4)).united(stroke(slash, 2));
}

QPainterPath bin()
{
    const QPainterPath body = polygon({{5.5, 7.5}, {18.5, 7.5}, {17.3, 21}, {6.7, 21}});
    const QPainterPath slots =
        rounded(9, 10, 1.6, 8, 0.8).united(rounded(13.4, 10, 1.6, 8, 0.8));
    // The lid ends one unit above the body, so it stands apart, while the handle on top runs into
    // the lid.
    return body.subtracted(slots)
        .united(rounded(3.5, 4.5, 17, 2, 1))
        .united(rounded(9, 2.5, 6, 2.6, 1));
}

QPainterPath history()
{
    QPainterPath arc;
    arc.arcMoveTo(QRectF(4, 3, 17, 17), 200);
    // Clockwise from the left over the top, ending near the bottom with 60 degrees left open. The
    // arrowhead sits at the start and points down, against the arc's direction.
    arc.arcTo(QRectF(4, 3, 17, 17), 200, -300);
    QPainterPath hands(QPointF(12.5, 7.5));
    hands.lineTo(12.5, 11.8);
    hands.lineTo(15.5, 14);
    return stroke(arc, 2.2)
        .united(polygon({{1, 10.5}, {8, 10.5}, {4.5, 15}}))
        .united(stroke(hands, 2));
}

// A sheet with its top-right corner folded over.
QPainterPath fileSheet()
{
    // The cut triangle lies wholly inside the sheet, so a band along the slanted edge remains as
    // the rim of the fold.
    return polygon({{6, 2}, {14, 2}, {20, 8}, {20, 22}, {6, 22}})
        .subtracted(polygon({{13, 3.5}, {13, 9}, {18.5, 9}}));
}

// A framed picture: two hills under a sun.
QPainterPath picture()
{
    QPainterPath frame = rounded(3, 3, 18, 18, 2).subtracted(rounded(5, 5, 14, 14, 1));
    return frame.united(polygon({{6, 18}, {10, 12.5}, {13, 16}, {15.5, 13}, {18, 18}}))
        .united(circle(15.5, 8.5, 1.6));
}

QPainterPath checklist()
{
    QPainterPath ticks;
    // y is the top of the row's bar, and the tick is placed from it: for 6 it goes from 6.5 down
    // to 8.8 and up to 4.5.
    for (const qreal y : {6.0, 15.0}) {
        QPainterPath tick(QPointF(2.5, y + 0.5));
        tick.lineTo(4.8, y + 2.8);
        tick.lineTo(9, y - 1.5);
        ticks.addPath(stroke(tick, 2));
    }
    return ticks.simplified()
        .united(rounded(12, 6, 10, 2.2, 1.1))
        .united(rounded(12, 15, 10, 2.2, 1.1));
}

// Two four-pointed sparkles, a large one and a small one.
QPainterPath stars()
{
    const auto sparkle = [](qreal cx, qreal cy, qreal r) {
        // The distance of the curves' control points from the centre along each axis, 1.44 for r =
        // 8. A smaller factor gives thinner points; at 0.5 the sides would be straight.
        const qreal w = r * 0.18;
        QPainterPath p(QPointF(cx, cy - r));
        p.quadTo(cx + w, cy - w, cx + r, cy);
        p.quadTo(cx + w, cy + w, cx, cy + r);
        p.quadTo(cx - w, cy + w, cx - r, cy);
        p.quadTo(cx - w, cy - w, cx, cy - r);
        p.closeSubpath();
        return p;
    };
    return sparkle(10, 10, 8).united(sparkle(18.5, 18, 4));
}

// A paper plane pointing right.
QPainterPath send()
{
    QPainterPath p(QPointF(2.5, 3.5));
    p.lineTo(21.5, 12);
    p.lineTo(2.5, 20.5);
    // The outline turns in to (14, 12) and back out, a notch that parts the two wings.
    p.lineTo(2.5, 13.8);
    p.lineTo(14, 12);
    p.lineTo(2.5, 10.2);
    p.closeSubpath();
    return p;
}

// A broom: a slanted handle over a fanned brush.
QPainterPath sweep()
{
    QPainterPath handle(QPointF(19.5, 2.5));
    handle.lineTo(12.5, 12);
    QPainterPath brush(QPointF(9, 10.5));
    brush.lineTo(16, 14.5);
    brush.lineTo(13, 21.5);
    brush.lineTo(2.5, 15.5);
    brush.closeSubpath();
    return stroke(handle, 2).united(brush);
}

QPainterPath buildShape(Glyph glyph)
{
    // With no default case a compiler can warn of a glyph left out here; such a glyph gets the
    // empty path and paints nothing.
    switch (glyph) {
    case Glyph::ChatBubble: return chatBubble();
    case Glyph::Forum: return forum();
    case Glyph::Phone: return phone();
    case Glyph::Person: return person();
    case Glyph::StickyNote: return stickyNote();
    case Glyph::CalendarEvent: return calendarEvent();
    case Glyph::Explore: return explore();
    case Glyph::PhotoLibrary: return photoLibrary();
    case Glyph::Folder: return folder();
    case Glyph::Info: return circle(12, 12, 10).subtracted(signMark(12, 7.6, 17, true));
    case Glyph::Warning: return warning();
    case Glyph::Error: return circle(12, 12, 10).subtracted(signMark(12, 6.5, 17.4, false));
    // The bar's round ends reach about 8.8 from the centre, within the ring's band of 7.6 to 10,
    // so they meet the ring without sticking out. The circle of 9 keeps that bound if the bar is
    // lengthened.
    case Glyph::Block:
        // A ring crossed from top left to bottom right: "not allowed".
        return circle(12, 12, 10)
            .subtracted(circle(12, 12, 7.6))
            .united(stroke(line({6.6, 6.6}, {17.4, 17.4}), 2.4).intersected(circle(12, 12, 9)));
    case Glyph::CheckCircle: return checkCircle();
    case Glyph::Close:
        return stroke(line({6, 6}, {18, 18}), 2.4).united(stroke(line({18, 6}, {6, 18}), 2.4));
    case Glyph::Lock: return lock(false);
    case Glyph::LockOpen: return lock(true);
    case Glyph::Copy: return copy();
    case Glyph::Search: return search();
    case Glyph::Smartphone:
        return rounded(6, 1.5, 12, 21, 2.5)
            .subtracted(rounded(7.8, 4.5, 8.4, 14, 0.8));
    case Glyph::Refresh: return refresh();
    case Glyph::Download: return download();
    case Glyph::Settings: return settings();
    case Glyph::Link: return link();
    case Glyph::Key: return key();
    case Glyph::Cloud: return cloud();
    case Glyph::PlayCircle:
        return circle(12, 12, 10).subtracted(polygon({{9.5, 7.5}, {17, 12}, {9.5, 16.5}}));
    case Glyph::Play: return polygon({{7, 4}, {20, 12}, {7, 20}});
    case Glyph::Heart: return heart();
    case Glyph::Place: return place();
    case Glyph::OpenInNew: return openInNew();
    case Glyph::ChevronLeft: return chevron(true);
    case Glyph::ChevronRight: return chevron(false);
    case Glyph::Check: {
        QPainterPath tick(QPointF(5, 12.5));
        tick.lineTo(10, 17.5);
        tick.lineTo(19.5, 7);
        return stroke(tick, 2.6);
    }
    case Glyph::VisibilityOff: return visibilityOff();
    case Glyph::Delete: return bin();
    case Glyph::History: return history();
    case Glyph::Checklist: return checklist();
    case Glyph::Stars: return stars();
    case Glyph::Send: return send();
    case Glyph::Sweep: return sweep();
    case Glyph::Pause: return rounded(6, 5, 4, 14, 1).united(rounded(14, 5, 4, 14, 1));
    case Glyph::FileSheet: return fileSheet();
    case Glyph::Image: return picture();
    }
    return {};
}

// Shapes come from path operations that cost far more than drawing them, and a grid draws the
// same few glyphs on every tile: each is made once per thread.
QPainterPath shapeOf(Glyph glyph)
{
    // One cache per thread needs no lock when glyphs are painted on several threads.
    thread_local QHash<int, QPainterPath> shapes;
    auto found = shapes.constFind(int(glyph));
    if (found == shapes.constEnd())
        found = shapes.insert(int(glyph), buildShape(glyph));
    // Returned by value: the path is implicitly shared, so the copy is cheap and stays valid when
    // a later insert moves the entries.
    return *found;
}

}  // namespace

void paintGlyph(QPainter &painter, Glyph glyph, const QRectF &box, const QColor &color)
{
    // The glyph stays square and centred: in a box 40 wide and 20 high it is 20 across and starts
    // 10 from the left.
    const qreal side = std::min(box.width(), box.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    // Scaling follows the move, so the offset stays in the caller's units. At a side of 48 one
    // grid unit covers two of them.
    painter.scale(side / 24, side / 24);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(shapeOf(glyph));
    painter.restore();
}

QIcon glyphQIcon(Glyph glyph, const QColor &color, int size, qreal inset)
{
    // Twice the pixels with a ratio of 2 keep the icon sharp on dense screens while the painter
    // still counts in size units: size 20 with inset 2 gives 40 pixels and a glyph 16 units wide.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    // A new pixmap's content is undefined, so it has to be cleared before painting.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintGlyph(painter, glyph, QRectF(inset, inset, size - 2 * inset, size - 2 * inset), color);
    return QIcon(pixmap);
}

GlyphIcon::GlyphIcon(Glyph glyph, qreal size, QColor color, QWidget *parent)
    : QWidget(parent), _glyph(glyph), _size(size), _color(std::move(color))
{
    // sizeHint reads _size, which the initialiser list has set by now. The size is fixed from here
    // on; the setters only repaint.
    setFixedSize(sizeHint());
}

void GlyphIcon::setColor(const QColor &color)
{
    _color = color;
    update();
}

void GlyphIcon::setGlyph(Glyph glyph)
{
    if (glyph != _glyph) {
        _glyph = glyph;
        update();
    }
}

QSize GlyphIcon::sizeHint() const
{
    // Rounded up so that a fractional size is not clipped: 18.5 gives 19.
    const int side = static_cast<int>(std::ceil(_size));
    return {side, side};
}

void GlyphIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // An invalid colour falls back to the palette at each paint, so an icon without its own colour
    // follows a change of theme.
    paintGlyph(painter, _glyph, QRectF(0, 0, _size, _size),
               _color.isValid() ? _color : palette().color(QPalette::WindowText));
}

}  // namespace lumaret
