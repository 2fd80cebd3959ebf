#include "report_filters.h"

#include "l10n/app_localizations.h"
#include "screens/report/report_labels.h"
#include "screens/report/report_visuals.h"
#include "widgets/overlays/modal_host.h"
#include "widgets/ui/flow_layout.h"
#include "widgets/ui/formatters.h"
#include "widgets/ui/ui_controls.h"
#include "widgets/ui/ui_glyphs.h"

#include <QAction>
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

// The chips share the buttons' look: rounded like them (a radius the chip's height can hold),
// in the outlined buttons' type, the chosen one in the accent colours.
QString chipSheet(const AppColors &c, bool accent)
{
    const QString shape = QStringLiteral(" border-radius: 9px; padding: 5px 12px; min-height: 18px;"
                                         " font-size: 9.5pt; font-weight: 500; }");
    return accent ? QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %2;")
                            .arg(c.accentSoft.name(), c.accent.name()) + shape
                  : QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3;")
                            .arg(c.card.name(), c.text.name(), c.border.name()) + shape +
                        QStringLiteral("QPushButton:hover { background: %1; }").arg(c.hover.name());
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

KindBar::KindBar(Arrangement arrangement, QWidget *parent) : ThemedWidget(parent)
{
    if (arrangement == Arrangement::Wrap) {
        _flow = new FlowLayout(this, 6);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        return;
    }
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

QSize KindBar::sizeHint() const
{
    if (!_flow)
        return ThemedWidget::sizeHint();
    int width = 0;
    int height = 0;
    for (const QString &kind : _order) {
        const QSize chip = _chips.value(kind)->sizeHint();
        width += chip.width() + (width > 0 ? _flow->gap() : 0);
        height = std::max(height, chip.height());
    }
    return {width, height};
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
        for (int i = 0; i < order.size(); ++i) {
            if (_flow)
                _flow->insertWidget(i, _chips.value(order[i]));
            else
                _row->insertWidget(i, _chips.value(order[i]));
        }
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

}  // namespace lumaret
