/*
 * Builds the report's toolbar of search box, date buttons and count, and makes the captions of the
 * kind chips. The toolbar does no filtering itself: edits and clicks leave it as signals, and
 * setState brings back the state to show.
 */
#include "report_filters.h"

#include "l10n/app_localizations.h"
#include "screens/report/report_labels.h"
#include "screens/report/report_visuals.h"
#include "widgets/overlays/modal_host.h"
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
    // QLineEdit emits textEdited only for edits by the user, not for clear(), so the signal is
    // sent by hand here.
    connect(_clearSearch, &QAction::triggered, this, [this] {
        _search->clear();
        Q_EMIT searchEdited(QString());
    });
    connect(_search, &QLineEdit::textEdited, this, &ReportToolbar::searchEdited);
    _from = new QPushButton;
    _to = new QPushButton;
    for (QPushButton *chip : {_from, _to})
        chip->setCursor(Qt::PointingHandCursor);
    // The flag tells the receiver which bound is meant: true for the start, false for the end.
    connect(_from, &QPushButton::clicked, this, [this] { Q_EMIT pickDate(true); });
    connect(_to, &QPushButton::clicked, this, [this] { Q_EMIT pickDate(false); });
    _clearDates = new QToolButton;
    _clearDates->setAutoRaise(true);
    _clearDates->setToolTip(l10n::tr().reportClearDates());
    _clearDates->setCursor(Qt::PointingHandCursor);
    connect(_clearDates, &QToolButton::clicked, this, &ReportToolbar::clearDates);
    _count = makeLabel(QString(), uiFont(12.5));
    // The stretch of 1 gives spare width to the search box. Adding the widgets also makes the
    // toolbar their parent, as they were created without one.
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
    // setText moves the cursor to the end, so rewriting an unchanged text after a keystroke would
    // disturb someone typing in the middle.
    if (_search->text() != state.search)
        _search->setText(state.search);
    _clearSearch->setVisible(!state.search.isEmpty());
    _from->setText(state.from ? t.reportFromDate(fmtDayShort(*state.from)) : t.reportFromEmpty());
    _to->setText(state.to ? t.reportUntilDate(fmtDayShort(*state.to)) : t.reportUntilEmpty());
    _clearDates->setVisible(state.from || state.to);
    _count->setText(state.count);
    // The date buttons are styled by whether their date is set, so a new state needs restyling
    // even under the same colours. applyColors reads _state, which must be stored by now.
    applyColors(colors());
}

void ReportToolbar::applyColors(const AppColors &c)
{
    _from->setStyleSheet(chipStyleSheet(c, _state.from.has_value()));
    _to->setStyleSheet(chipStyleSheet(c, _state.to.has_value()));
    _clearDates->setIcon(reportQIcon(ReportIcon::Close, c.textSecondary, 16));
    setLabelColor(_count, c.textSecondary);
}


// Keeps the order of the chips and the raw kind as the first member, so a chip can be matched to
// its kind whatever its caption says.
QList<QPair<QString, QString>> kindChipLabels(const QList<QPair<QString, qint64>> &chips)
{
    QList<QPair<QString, QString>> labelled;
    for (const auto &[kind, count] : chips)
        labelled.append({kind, kindLabel(kind) + QStringLiteral("  ") + fmtCount(count)});
    return labelled;
}

}  // namespace lumaret
