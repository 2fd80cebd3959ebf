#include "widgets/ui/date_picker.h"

#include "l10n/app_localizations.h"
#include "theme.h"
#include "widgets/overlays/modal_host.h"
#include "widgets/ui/ui_controls.h"
#include "widgets/ui/ui_glyphs.h"

#include <QCalendarWidget>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumaret {

namespace {

// The calendar in the theme's colours: the card behind it, the accent on the chosen day, the
// shared chevrons for the months, and weekends in the text colour like every other day.
void styleCalendar(QCalendarWidget *calendar, const AppColors &c)
{
    calendar->setStyleSheet(
        QStringLiteral(
            "QCalendarWidget QWidget#qt_calendar_navigationbar { background: %1; }"
            "QCalendarWidget QToolButton { color: %2; background: transparent; border: none;"
            " border-radius: 6px; padding: 4px 8px; font-weight: 600; }"
            "QCalendarWidget QToolButton:hover { background: %3; }"
            "QCalendarWidget QToolButton::menu-indicator { image: none; width: 0; }"
            "QCalendarWidget QSpinBox { padding: 2px 4px; }"
            "QCalendarWidget QAbstractItemView { background: %1; color: %2; outline: 0;"
            " selection-background-color: %4; selection-color: #ffffff; }"
            "QCalendarWidget QAbstractItemView:disabled { color: %5; }")
            .arg(c.card.name(), c.text.name(), c.hover.name(), c.accent.name(),
                 c.textTertiary.name()));
    if (auto *previous = calendar->findChild<QToolButton *>(QStringLiteral("qt_calendar_prevmonth")))
        previous->setIcon(glyphQIcon(Glyph::ChevronLeft, c.text, 16, 1));
    if (auto *next = calendar->findChild<QToolButton *>(QStringLiteral("qt_calendar_nextmonth")))
        next->setIcon(glyphQIcon(Glyph::ChevronRight, c.text, 16, 1));
    QTextCharFormat day;
    day.setForeground(c.text);
    calendar->setWeekdayTextFormat(Qt::Saturday, day);
    calendar->setWeekdayTextFormat(Qt::Sunday, day);
    QTextCharFormat header;
    header.setForeground(c.textSecondary);
    header.setFontWeight(QFont::DemiBold);
    calendar->setHeaderTextFormat(header);
}

}  // namespace

void openDatePicker(QWidget *over, QDate initial, std::function<void(QDate)> picked, QDate last)
{
    ModalHost *host = ModalHost::of(over);
    if (!host)
        host = new ModalHost(over);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    auto *calendar = new QCalendarWidget;
    // The language shown, fixed on the calendar itself: a locale inherited from the window (the
    // one it started with) would reorder the week under the selected cell once the calendar is
    // placed, moving the selection by a day.
    calendar->setLocale(QLocale());
    calendar->setFirstDayOfWeek(QLocale().firstDayOfWeek());
    calendar->setMinimumDate(QDate(2007, 1, 1));
    calendar->setMaximumDate(last);
    calendar->setSelectedDate(initial);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    styleCalendar(calendar, AppColorsX::c(over));
    column->addWidget(calendar);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *cancel =
        makeButton(QCoreApplication::translate("QPlatformTheme", "Cancel"), ButtonKind::Text);
    QPushButton *ok = makeButton(QCoreApplication::translate("QPlatformTheme", "OK"), ButtonKind::Filled);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    column->addLayout(buttons);
    ModalRoute *route = host->open(content, ModalOptions{}, [picked](const QVariant &result) {
        if (result.isValid())
            picked(result.toDate());
    });
    QObject::connect(cancel, &QPushButton::clicked, route, [route] { route->close(); });
    QObject::connect(ok, &QPushButton::clicked, route,
                     [route, calendar] { route->close(calendar->selectedDate()); });
    QObject::connect(calendar, &QCalendarWidget::activated, route,
                     [route](QDate d) { route->close(d); });
}

}  // namespace lumaret
