#include "report_filters.h"

#include "l10n/app_localizations.h"
#include "screens/report/report_labels.h"
#include "screens/report/report_visuals.h"
#include "widgets/ui/formatters.h"
#include "widgets/ui/modal_host.h"
#include "widgets/ui/ui_controls.h"
#include "widgets/ui/ui_glyphs.h"

#include <QAction>
#include <QCalendarWidget>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumaret {

namespace {

QString chipSheet(const AppColors &c, bool accent)
{
    return accent ? QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %2;"
                                   " border-radius: 14px; padding: 4px 12px; }")
                        .arg(c.accentSoft.name(), c.accent.name())
                  : QStringLiteral("QPushButton { background: transparent; color: %1;"
                                   " border: 1px solid %2; border-radius: 14px; padding: 4px 12px; }"
                                   "QPushButton:hover { background: %3; }")
                        .arg(c.text.name(), c.border.name(), c.hover.name());
}

}  // namespace

ReportToolbar::ReportToolbar(QWidget *parent) : ThemedWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(8);
    _search = new QLineEdit;
    _search->setObjectName(QStringLiteral("reportSearch"));
    _search->setMinimumWidth(160);
    _search->addAction(glyphQIcon(Glyph::Search, QColor(0x888888), 16, 1), QLineEdit::LeadingPosition);
    _clearSearch = _search->addAction(reportQIcon(ReportIcon::Close, QColor(0x888888), 14),
                                      QLineEdit::TrailingPosition);
    _clearSearch->setVisible(false);
    connect(_clearSearch, &QAction::triggered, this, [this] {
        _search->clear();
        Q_EMIT searchEdited(QString());
    });
    connect(_search, &QLineEdit::textEdited, this, &ReportToolbar::searchEdited);
    _from = new QPushButton;
    _to = new QPushButton;
    for (QPushButton *chip : {_from, _to})
        chip->setCursor(Qt::PointingHandCursor);
    connect(_from, &QPushButton::clicked, this, [this] { Q_EMIT pickDate(true); });
    connect(_to, &QPushButton::clicked, this, [this] { Q_EMIT pickDate(false); });
    _clearDates = new QToolButton;
    _clearDates->setAutoRaise(true);
    _clearDates->setToolTip(l10n::tr().reportClearDates());
    _clearDates->setCursor(Qt::PointingHandCursor);
    connect(_clearDates, &QToolButton::clicked, this, &ReportToolbar::clearDates);
    _count = makeLabel(QString(), uiFont(12.5));
    row->addWidget(_search, 1);
    row->addWidget(_from);
    row->addWidget(_to);
    row->addWidget(_clearDates);
    row->addSpacing(4);
    row->addWidget(_count);
}

QString ReportToolbar::countText() const
{
    return _count->text();
}

void ReportToolbar::setState(const ToolbarState &state)
{
    const AppLocalizations &t = l10n::tr();
    _state = state;
    _search->setPlaceholderText(t.reportSearchHint(state.cat));
    if (_search->text() != state.search)
        _search->setText(state.search);
    _clearSearch->setVisible(!state.search.isEmpty());
    _from->setText(state.from ? t.reportFromDate(fmtDayShort(*state.from)) : t.reportFromEmpty());
    _to->setText(state.to ? t.reportUntilDate(fmtDayShort(*state.to)) : t.reportUntilEmpty());
    _clearDates->setVisible(state.from || state.to);
    _count->setText(state.count);
    applyColors(colors());
}

void ReportToolbar::applyColors(const AppColors &c)
{
    _from->setStyleSheet(chipSheet(c, _state.from.has_value()));
    _to->setStyleSheet(chipSheet(c, _state.to.has_value()));
    _clearDates->setIcon(reportQIcon(ReportIcon::Close, c.textSecondary, 16));
    setLabelColor(_count, c.textSecondary);
}

KindBar::KindBar(QWidget *parent) : ThemedWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget, QScrollArea > QWidget > QWidget"
        " { background: transparent; }"));
    auto *strip = new QWidget;
    strip->setAutoFillBackground(false);
    _row = new QHBoxLayout(strip);
    _row->setContentsMargins(16, 0, 16, 10);
    _row->setSpacing(6);
    _row->addStretch(1);
    scroll->setWidget(strip);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    setFixedHeight(44);
}

void KindBar::setChips(const QList<QPair<QString, qint64>> &chips, const QString &current)
{
    QList<QPair<QString, QString>> labelled;
    for (const auto &[kind, count] : chips)
        labelled.append({kind, kindLabel(kind) + QStringLiteral("  ") + fmtCount(count)});
    setLabelledChips(labelled, current);
}

void KindBar::setLabelledChips(const QList<QPair<QString, QString>> &chips, const QString &current)
{
    QStringList order;
    for (const auto &[kind, label] : chips) {
        order << kind;
        QPushButton *chip = _chips.value(kind);
        if (!chip) {
            chip = new QPushButton;
            chip->setCursor(Qt::PointingHandCursor);
            chip->setObjectName(QStringLiteral("kind_") + kind);
            connect(chip, &QPushButton::clicked, this,
                    [this, kind = kind] { Q_EMIT kindChosen(kind); });
            _chips.insert(kind, chip);
        }
        chip->setText(label);
    }
    for (auto it = _chips.begin(); it != _chips.end();) {
        if (!order.contains(it.key())) {
            delete it.value();
            it = _chips.erase(it);
        } else {
            ++it;
        }
    }
    if (order != _order) {
        for (int i = 0; i < order.size(); ++i)
            _row->insertWidget(i, _chips.value(order[i]));
        _order = order;
    }
    _current = current;
    applyColors(colors());
}

void KindBar::applyColors(const AppColors &c)
{
    for (auto it = _chips.cbegin(); it != _chips.cend(); ++it)
        it.value()->setStyleSheet(chipSheet(c, it.key() == _current));
}

void openDatePicker(QWidget *over, QDate initial, std::function<void(QDate)> picked)
{
    ModalHost *host = ModalHost::of(over);
    if (!host)
        host = new ModalHost(over);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    auto *calendar = new QCalendarWidget;
    calendar->setMinimumDate(QDate(2007, 1, 1));
    calendar->setMaximumDate(QDate(2100, 1, 1));
    calendar->setSelectedDate(initial);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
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
