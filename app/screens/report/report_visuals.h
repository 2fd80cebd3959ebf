#pragma once

#include <QColor>
#include <QDateTime>
#include <QIcon>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

// Drawings of the report screen that list delegates and widgets share.
namespace lumaret {

// Line icons of the report's buttons and cards, drawn on a 24-unit grid.
enum class ReportIcon {
    Back,
    Stars,
    Checklist,
    Table,
    Document,
    Media,
    CallMissed,
    CallOutgoing,
    CallIncoming,
    SearchOff,
    Inbox,
    Close,
};

void paintReportIcon(QPainter &painter, ReportIcon icon, const QRectF &box, const QColor &color);
// The icon as a QIcon for buttons, in one colour (and its disabled form at 40 %).
QIcon reportQIcon(ReportIcon icon, const QColor &color, int size = 16);

// The initials of a name: the first two words that start with a letter of [A-Za-zÀ-ÿ], their
// first characters upper-cased.
QString avatarInitials(const QString &name);
// The initials badge: a grey gradient circle of diameter box.width() with white initials, or a
// person when the name has none.
void paintAvatar(QPainter &painter, const QRectF &box, const QString &name);

// The month abbreviation of a calendar leaf: "MMM" in the catalogue's language, without ".",
// upper-cased; "" without a date. UI thread.
QString calendarMonthText(const std::optional<QDateTime> &date);
// The calendar leaf, 34 wide: a red band with the month over the day of the month ("?" without a
// date), inside a rounded border.
void paintCalendarDay(QPainter &painter, const QRectF &box, const std::optional<QDateTime> &date,
                      const QColor &card, const QColor &border, const QColor &text);

}  // namespace lumaret
