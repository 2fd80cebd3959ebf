/*
 * Builds the review step of the evidence dialog: a heading, a search row, buttons that mark or
 * unmark the shown rows, the list of flagged messages and the button that starts the build. The
 * dialog holds the state and these widgets only mirror it. User input is passed to the dialog, and
 * refresh() writes the dialog's state back into the widgets and the list model. reset() comes
 * first for a new set of items, because it makes the list's entries, which refresh() then only
 * filters and updates.
 */
#include "widgets/evidence_panel/evidence_review_view.h"

#include "l10n/app_localizations.h"
#include "parsers/rows.h"
#include "services/base/text_utils.h"
#include "services/evidence/evidence_text.h"
#include "widgets/evidence_panel/evidence_dialog.h"
#include "widgets/evidence_panel/evidence_review_list.h"
#include "widgets/ui/formatters.h"
#include "widgets/ui/ui_controls.h"
#include "widgets/ui/ui_glyphs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace lumaret {

namespace {

// The small line above a flagged message: date and time, source, author.
QString metaLine(const EvidenceDialog &dialog, const EvidenceSource &source, const AiMessage &m)
{
    QStringList parts;
    // A date that does not parse is left out with its separator, so the line then starts with the
    // source label.
    if (const std::optional<QDateTime> when = evidenceDateTime(m.datetime))
        parts.append(fmtDayShort(*when) + u' ' + fmtTime(*when));
    parts.append(source.label());
    parts.append(dialog.author(source, m));
    return parts.join(QStringLiteral(" · "));
}

// Looks up the item's source and message by its id and gathers the row's texts. The theme is not
// among the fixed lines passed on, since it can be edited later and is kept as a part of its own.
EvidenceReviewEntry reviewEntry(const EvidenceDialog &dialog, const EvidenceItem &item)
{
    const EvidenceSource &source = dialog.sourceOf(item.id);
    const AiMessage &m = dialog.messageOf(item.id);
    EvidenceReviewEntry entry;
    entry.meta = metaLine(dialog, source, m);
    entry.text = m.text;
    entry.why = item.why;
    entry.theme = item.theme;
    entry.keep = item.keep;
    // The date is searched by its parts, so that a number in the text is not found in every year
    // and minute.
    QString date;
    // Without a parsed date this stays empty, and the entry can then be found by its other texts
    // only.
    if (const std::optional<QDateTime> when = evidenceDateTime(m.datetime))
        date = fmtDayShort(*when) + u' ' + fmtTime(*when);
    return makeEvidenceReviewEntry(
        std::move(entry), {m.text, item.why, dialog.author(source, m), source.title, source.label()},
        date);
}

}  // namespace

// Lays out the widgets once and connects them. Labels and buttons whose text depends on the state
// start empty and are filled by refresh().
EvidenceReviewView::EvidenceReviewView(EvidenceDialog *dialog) : ThemedWidget(dialog), _dialog(dialog)
{
    const AppLocalizations &t = l10n::tr();
    auto *column = makeColumn(this, 10);
    _heading = makeLabel(QString(), uiFont(16, 700));
    _verify = makeLabel(QString(), uiFont(13));
    _verify->setWordWrap(true);
    column->addWidget(_heading);
    column->addWidget(_verify);

    // One container for the search row and the mark buttons, so that refresh() can hide them
    // together when there are no items.
    _tools = new QWidget;
    auto *tools = makeColumn(_tools, 6);
    auto *searchRow = new QHBoxLayout;
    _search = new QLineEdit;
    _search->setObjectName(QStringLiteral("evidenceReviewSearch"));
    _search->setPlaceholderText(t.evidenceReviewSearchHint());
    _search->addAction(glyphQIcon(Glyph::Search, QColor(0x8E, 0x8E, 0x93)),
                       QLineEdit::LeadingPosition);
    _clearSearch = new GlyphButton(Glyph::Close, 18);
    searchRow->addWidget(_search, 1);
    searchRow->addWidget(_clearSearch);
    tools->addLayout(searchRow);
    auto *buttons = new QHBoxLayout;
    _check = makeButton(QString(), ButtonKind::Text);
    _uncheck = makeButton(QString(), ButtonKind::Text);
    _shown = makeLabel(QString(), uiFont(12));
    buttons->addWidget(_check);
    buttons->addWidget(_uncheck);
    buttons->addStretch(1);
    buttons->addWidget(_shown);
    tools->addLayout(buttons);
    column->addWidget(_tools);

    _failure = makeLabel(QString(), uiFont(13));
    _failure->setWordWrap(true);
    column->addWidget(_failure);
    _noMatch = makeLabel(t.evidenceNoMatch(), uiFont(13));
    column->addWidget(_noMatch);
    _list = new EvidenceReviewList;
    column->addWidget(_list, 1);

    auto *bottom = new QHBoxLayout;
    _back = makeButton(t.evidenceBack(), ButtonKind::Text);
    _generate = makeButton(QString(), ButtonKind::Filled);
    _generate->setObjectName(QStringLiteral("evidenceGenerate"));
    _generate->setIcon(glyphQIcon(Glyph::FileSheet, Qt::white));
    bottom->addWidget(_back);
    bottom->addStretch(1);
    bottom->addWidget(_generate);
    column->addLayout(bottom);

    // This also fires when refresh() sets the text from code, not just when the user types.
    connect(_search, &QLineEdit::textChanged, this,
            [this](const QString &text) { _dialog->setReviewSearch(text); });
    connect(_clearSearch, &QAbstractButton::clicked, this, [this] { _dialog->setReviewSearch({}); });
    connect(_check, &QPushButton::clicked, this, [this] { _dialog->setKeepShown(true); });
    connect(_uncheck, &QPushButton::clicked, this, [this] { _dialog->setKeepShown(false); });
    connect(_back, &QPushButton::clicked, this, [this] { _dialog->back(); });
    connect(_generate, &QPushButton::clicked, this, [this] { _dialog->build(); });
    // The model reports item indexes, not row numbers, so an edit reaches the right item while a
    // search hides some rows.
    connect(_list->reviewModel(), &EvidenceReviewModel::keepToggled, this,
            [this](qsizetype item, bool keep) { _dialog->setKeep(item, keep); });
    connect(_list->reviewModel(), &EvidenceReviewModel::themeEdited, this,
            [this](qsizetype item, const QString &theme) { _dialog->setTheme(item, theme); });
}

// Rebuilds every entry in the order of the state's items, so that an index means the same item in
// the model and in the dialog. The model first shows all entries; refresh() then narrows them to
// the current search.
void EvidenceReviewView::reset()
{
    QList<EvidenceReviewEntry> entries;
    entries.reserve(_dialog->state().items.size());
    for (const EvidenceItem &item : _dialog->state().items)
        entries.append(reviewEntry(*_dialog, item));
    _list->setEntries(std::move(entries));
    refresh();
}

// Only computes the matches; the rows stay as they are until refresh() hands the dialog's shown
// items to the model.
QList<qsizetype> EvidenceReviewView::matching(const QString &search) const
{
    return _list->reviewModel()->matching(evidenceSearchPieces(search));
}

QAbstractButton *EvidenceReviewView::clearSearchButton() const
{
    return _clearSearch;
}

// Gives an invalid index for an item the search hides.
QModelIndex EvidenceReviewView::rowOf(qsizetype item) const
{
    const int row = _list->reviewModel()->rowOf(item);
    return row >= 0 ? _list->reviewModel()->index(row) : QModelIndex();
}

void EvidenceReviewView::refresh()
{
    const AppLocalizations &t = l10n::tr();
    const EvidenceState &s = _dialog->state();
    const qsizetype total = s.items.size();
    const QList<qsizetype> shown = _dialog->shownItems();
    // A search of nothing but spaces counts as none: the buttons then speak of all items and the
    // clear button is hidden.
    const bool searching = !trimText(s.reviewSearch).isEmpty();
    _heading->setText(t.evidenceResults(int(total)));
    _verify->setText(total == 0 ? t.evidenceNone() : t.evidenceVerify());
    _tools->setVisible(total > 0);
    // Setting the text only when it differs keeps the cursor in place while the user types, as
    // setText would move it to the end.
    if (_search->text() != s.reviewSearch)
        _search->setText(s.reviewSearch);
    _clearSearch->setVisible(searching);
    _check->setText(searching ? t.evidenceCheckShown() : t.evidenceCheckAll());
    _uncheck->setText(searching ? t.evidenceUncheckShown() : t.evidenceUncheckAll());
    _check->setEnabled(!shown.isEmpty());
    _uncheck->setEnabled(!shown.isEmpty());
    _shown->setVisible(searching);
    _shown->setText(t.evidenceShown(int(shown.size()), int(total)));
    // With 12 items and no match this label appears and both mark buttons are disabled; with no
    // items at all it stays hidden and the line under the heading says so instead.
    _noMatch->setVisible(total > 0 && shown.isEmpty());
    _failure->setVisible(s.buildFailure.has_value());
    _failure->setText(s.buildFailure ? t.reportSaveFailed(*s.buildFailure) : QString());
    EvidenceReviewModel *model = _list->reviewModel();
    model->setShown(shown);
    // Takes the whole item list, hidden ones included, and relies on one item per entry in the
    // same order.
    model->sync(s.items);
    _list->setAccessibleName(_heading->text());
    // Every item counts, also those the search hides.
    const int kept = int(std::count_if(s.items.cbegin(), s.items.cend(),
                                       [](const auto &item) { return item.keep; }));
    // With 10 items of which 6 are kept, a search showing 2 of them still gives 6 here; at 0 the
    // button is disabled.
    _generate->setText(t.evidenceGenerate(kept));
    _generate->setEnabled(kept > 0);
}

void EvidenceReviewView::applyColors(const AppColors &c)
{
    setLabelColor(_verify, c.textSecondary);
    setLabelColor(_shown, c.textTertiary);
    setLabelColor(_noMatch, c.textTertiary);
    setLabelColor(_failure, c.danger);
    // The delegate paints the rows itself, so they need a repaint to take on new colors.
    _list->viewport()->update();
}

}  // namespace lumaret
