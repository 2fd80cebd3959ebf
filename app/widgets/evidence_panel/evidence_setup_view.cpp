/*
 * Builds the widgets of the setup step once and then keeps them in step with the dialog's state.
 * Input goes one way, from a widget's signal to a setter of the dialog, and refresh() brings the
 * state back the other way, so the widgets hold no choices of their own. The conversation list is
 * the exception in timing: refresh() updates its check marks at once, while fillList() rebuilds
 * its rows later from the event loop, and only when _sortedSearch no longer matches the search.
 * The labels, buttons and error box have their final content only after the first refresh().
 */
#include "widgets/evidence_panel/evidence_setup_view.h"

#include "l10n/app_localizations.h"
#include "services/assistant/assistant.h"
#include "widgets/evidence_panel/evidence_dialog.h"
#include "widgets/evidence_panel/evidence_source_list.h"
#include "widgets/ui/flow_layout.h"
#include "widgets/ui/formatters.h"
#include "widgets/ui/ui_controls.h"
#include "widgets/ui/ui_glyphs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace lumaret {

namespace {

// The goal field asks for its three lines only, and grows to six where the column has room: a
// field that asked for six would push the counter and the period out of a short dialog.
class GoalEdit final : public QPlainTextEdit {
public:
    QSize sizeHint() const override
    {
        // The minimum height is the three-line height that buildRequest() sets, so the hint
        // follows that value and the layout's stretch supplies the growth.
        return {QPlainTextEdit::sizeHint().width(), minimumHeight()};
    }
};

// Leaves the text empty for the caller and records the label, because applyColors() colours the
// section labels through this list.
QLabel *sectionLabel(QList<QLabel *> &sections)
{
    QLabel *label = makeLabel(QString(), uiFont(11.5, 600, 0.6));
    sections.append(label);
    return label;
}

}  // namespace

EvidenceSetupView::EvidenceSetupView(EvidenceDialog *dialog) : ThemedWidget(dialog), _dialog(dialog)
{
    auto *column = makeColumn(this, 12);
    QLabel *intro = makeLabel(QString(), uiFont(13));
    setWrappedText(intro, l10n::tr().evidenceIntro(), 1.35);
    _sections.append(intro);
    column->addWidget(intro);
    auto *panes = new QHBoxLayout;
    panes->setSpacing(20);
    // The request's column is the wider: its chips wrap into fewer rows, so that at the
    // window's smallest size it shows its counter and period without scrolling.
    panes->addWidget(buildSources(), 2);
    panes->addWidget(buildRequest(), 3);
    // The panes take the spare height; the error box and the bottom row keep their own.
    column->addLayout(panes, 1);

    _errorBox = new QWidget;
    // The style sheet in applyColors() selects this name, so its background stays on the box and
    // does not reach the icon and text inside it.
    _errorBox->setObjectName(QStringLiteral("evidenceError"));
    auto *errorRow = new QHBoxLayout(_errorBox);
    errorRow->setContentsMargins(12, 10, 12, 10);
    _errorIcon = new GlyphIcon(Glyph::Info, 18);
    _errorText = makeLabel(QString(), uiFont(13));
    _errorText->setWordWrap(true);
    errorRow->addWidget(_errorIcon, 0, Qt::AlignTop);
    errorRow->addWidget(_errorText, 1);
    column->addWidget(_errorBox);

    auto *bottom = new QHBoxLayout;
    _status = makeLabel(QString(), uiFont(13));
    _status->setWordWrap(true);
    _run = makeButton(l10n::tr().evidenceRun(), ButtonKind::Filled);
    _run->setObjectName(QStringLiteral("evidenceRun"));
    _run->setIcon(glyphQIcon(Glyph::Stars, Qt::white));
    bottom->addWidget(_status, 1);
    bottom->addWidget(_run);
    column->addLayout(bottom);
    connect(_run, &QPushButton::clicked, this, [this] { _dialog->run(); });
}

// The model belongs to this view and the delegate to the list, since QListView takes ownership of
// neither.
QWidget *EvidenceSetupView::buildSources()
{
    auto *pane = new QWidget;
    auto *column = makeColumn(pane, 8);
    _who = sectionLabel(_sections);
    column->addWidget(_who);
    _search = new QLineEdit;
    _search->setPlaceholderText(l10n::tr().evidenceSearchHint());
    _search->addAction(glyphQIcon(Glyph::Search, QColor(0x8E, 0x8E, 0x93)),
                       QLineEdit::LeadingPosition);
    _search->setClearButtonEnabled(true);
    column->addWidget(_search);
    _model = new EvidenceSourceModel(this);
    _list = new QListView;
    _list->setObjectName(QStringLiteral("evidenceSources"));
    _list->setModel(_model);
    _list->setItemDelegate(new EvidenceSourceDelegate(_list));
    // Every row has the delegate's fixed height, so the view need not measure each one.
    _list->setUniformItemSizes(true);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setMouseTracking(true);
    // What is chosen lives in the model's CheckedRole, not in the view's selection; a click still
    // arrives through clicked() below.
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setCursor(Qt::PointingHandCursor);
    _list->viewport()->setAutoFillBackground(false);
    column->addWidget(_list, 1);
    connect(_search, &QLineEdit::textChanged, this,
            [this](const QString &text) { _dialog->setSourceSearch(text); });
    connect(_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        // The row number is no use here, because chosen and matching sources are moved up: with
        // only source 3 chosen, row 0 is source 3.
        const qsizetype source = index.data(EvidenceSourceModel::SourceRole).toLongLong();
        _dialog->setChosen(source, !index.data(EvidenceSourceModel::CheckedRole).toBool());
    });
    return pane;
}

QWidget *EvidenceSetupView::buildRequest()
{
    auto *inner = new QWidget;
    auto *column = makeColumn(inner, 8);
    QLabel *what = sectionLabel(_sections);
    what->setText(l10n::tr().evidenceWhat().toUpper());
    column->addWidget(what);
    // A wrapping row: each chip as wide as its label, in every language and at any width.
    auto *chipRow = new QWidget;
    auto *chips = new FlowLayout(chipRow, 6);
    const QStringList themes = evidenceThemes();
    for (int i = 0; i < themes.size(); ++i) {
        auto *chip = new QPushButton(themes[i]);
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setFont(uiFont(12, 500));
        chip->setToolTip(themes[i]);
        // The chip's position is the theme's index, in the dialog's state as well as in _chips, so
        // the chips must stay in evidenceThemes() order.
        connect(chip, &QPushButton::clicked, this, [this, i] { _dialog->toggleTheme(i); });
        chips->addWidget(chip);
        _chips.append(chip);
    }
    column->addWidget(chipRow);
    _goal = new GoalEdit;
    _goal->setObjectName(QStringLiteral("evidenceGoal"));
    _goal->setPlaceholderText(l10n::tr().evidenceGoalHint());
    const int line = QFontMetrics(_goal->font()).lineSpacing();
    // With a line spacing of 16 the field ranges from 60 to 108 pixels. Both limits are taken from
    // the font once, here.
    _goal->setMinimumHeight(3 * line + 12);
    _goal->setMaximumHeight(6 * line + 12);
    column->addWidget(_goal, 1);
    _counter = makeLabel(QString(), uiFont(11));
    column->addWidget(_counter, 0, Qt::AlignRight);
    connect(_goal, &QPlainTextEdit::textChanged, this, &EvidenceSetupView::goalEdited);
    column->addWidget(buildPeriod());
    // Shares the spare height equally with the goal field until that reaches its maximum, then
    // takes the rest, which keeps the period under the counter.
    column->addStretch(1);
    auto *scroll = new QScrollArea;
    _requestPane = scroll;
    // The content follows the pane's width, so the chips wrap again on a resize and no horizontal
    // scrolling is needed.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(inner);
    // The pane shows the dialog's own card behind it.
    scroll->viewport()->setAutoFillBackground(false);
    // Must come after setWidget(), which turns the automatic background of its widget on.
    inner->setAutoFillBackground(false);
    return scroll;
}

// The day buttons start without text; refresh() gives each its date or its placeholder and hides
// the clear button while the period is open.
QWidget *EvidenceSetupView::buildPeriod()
{
    auto *box = new QWidget;
    auto *column = makeColumn(box, 8);
    QLabel *period = sectionLabel(_sections);
    period->setText(l10n::tr().evidencePeriod().toUpper());
    column->addWidget(period);
    auto *row = new QHBoxLayout;
    _start = makeButton(QString(), ButtonKind::Outlined);
    _end = makeButton(QString(), ButtonKind::Outlined);
    _clearDays = new GlyphButton(Glyph::Close, 18);
    row->addWidget(_start);
    row->addWidget(_end);
    row->addWidget(_clearDays);
    row->addStretch(1);
    column->addLayout(row);
    connect(_start, &QPushButton::clicked, this, [this] { _dialog->pickDay(true); });
    connect(_end, &QPushButton::clicked, this, [this] { _dialog->pickDay(false); });
    connect(_clearDays, &QAbstractButton::clicked, this, [this] { _dialog->setPeriod({}); });
    return box;
}

// Cuts a too long goal at its end, wherever the insertion was made: a character typed in the
// middle of a full field stays and the last one goes. The dialog is told once, with the cut text.
void EvidenceSetupView::goalEdited()
{
    QString text = _goal->toPlainText();
    if (text.size() > EvidenceDialog::kGoalMax) {
        text.truncate(EvidenceDialog::kGoalMax);
        // Without the blocker, setPlainText() would emit textChanged and enter this method again.
        // It also puts the cursor at the start, hence the move to the end.
        const QSignalBlocker blocker(_goal);
        _goal->setPlainText(text);
        _goal->moveCursor(QTextCursor::End);
    }
    _dialog->setGoal(text);
}

void EvidenceSetupView::refresh()
{
    const AppLocalizations &t = l10n::tr();
    const EvidenceState &s = _dialog->state();
    _who->setText(t.evidenceWho().toUpper() + QStringLiteral(" · ") +
                  t.evidenceChosenCount(int(s.chosen.size())));
    // Written only when different, so the cursor stays put while the user types. The signal is not
    // blocked: a search changed by the state is reported back to the dialog with the same text.
    if (_search->text() != s.sourceSearch)
        _search->setText(s.sourceSearch);
    // setChecked() does not emit clicked(), so this cannot toggle a theme. It also overrides the
    // flip a checkable button makes by itself when clicked.
    for (int i = 0; i < _chips.size(); ++i)
        _chips[i]->setChecked(s.themes.contains(i));
    // Setting equal text again would reset the cursor and the undo history at each keystroke. The
    // blocker keeps goalEdited() from sending the state's own text back.
    if (_goal->toPlainText() != s.goal) {
        const QSignalBlocker blocker(_goal);
        _goal->setPlainText(s.goal);
    }
    _counter->setText(QStringLiteral("%1 / %2").arg(s.goal.size()).arg(EvidenceDialog::kGoalMax));
    const auto day = [](const std::optional<QDate> &d, const QString &empty) {
        return d ? fmtDayShort(QDateTime(*d, QTime(0, 0))) : empty;
    };
    _start->setText(day(s.period.start, t.reportFromEmpty()));
    _end->setText(day(s.period.end, t.evidenceUntilEmpty()));
    _clearDays->setVisible(!s.period.open());
    _errorBox->setVisible(s.error.has_value());
    if (s.error)
        _errorText->setText(aiErrorText(*s.error, t.evidenceTooLong()));
    const bool ready = _dialog->ready();
    _status->setText(ready ? t.evidenceSelection(int(s.chosen.size()),
                                                 t.evidenceMessageCount(int(_dialog->messageCount())))
                           : t.evidenceNeedSelection());
    _run->setEnabled(ready);
    const QSet<qsizetype> chosen(s.chosen.cbegin(), s.chosen.cend());
    // Changes the marks only; the rows keep their places until fillList() runs.
    _model->setChosen(chosen);
    // An empty optional differs from every string, even an empty one, so the first refresh and the
    // one after resort() always queue a fill. The flag joins several refreshes into one: if the
    // search becomes "a" and then "ab" before the timer fires, the list is filled once, for "ab".
    if (!_fillQueued && _sortedSearch != s.sourceSearch) {
        _fillQueued = true;
        // Runs once control is back in the event loop, so the model is not reset while the list is
        // still delivering a click. With this view as context, the call is dropped if the view is
        // destroyed first.
        QTimer::singleShot(0, this, [this] { fillList(); });
    }
}

// Only forgets what the order was made for; nothing moves until refresh() is called.
void EvidenceSetupView::resort()
{
    _sortedSearch.reset();
}

// Puts the chosen sources first, even those the search does not match, then the others whose title
// or key contains it, each group in source order. For the titles Bank, Gym and School with School
// chosen, the search "ba" gives rows 2, 0 (if no key matches); an empty search lists everything.
void EvidenceSetupView::fillList()
{
    // Cleared first, so that a later refresh can queue another fill.
    _fillQueued = false;
    const EvidenceState &s = _dialog->state();
    const QList<EvidenceSource> &sources = _dialog->sources();
    const QString needle = s.sourceSearch.toLower();
    QList<qsizetype> rows;
    for (qsizetype i = 0; i < sources.size(); ++i) {
        if (s.chosen.contains(i))
            rows.append(i);
    }
    for (qsizetype i = 0; i < sources.size(); ++i) {
        if (!s.chosen.contains(i) && (sources[i].title.toLower().contains(needle) ||
                                      sources[i].key.toLower().contains(needle)))
            rows.append(i);
    }
    const AppLocalizations &t = l10n::tr();
    QList<EvidenceSourceModel::Row> shown;
    for (qsizetype i : rows) {
        const EvidenceSource &source = sources[i];
        shown.append({i, source.title,
                      source.label() + QStringLiteral(" · ")
                          + t.evidenceMessageCount(int(source.messages.size())),
                      source.whatsapp()});
    }
    // The model reset can lose the scroll position, so it is saved here and put back below; the
    // scroll bar clamps a value beyond its range.
    const int scroll = _list->verticalScrollBar()->value();
    _model->setRows(shown, QSet<qsizetype>(s.chosen.cbegin(), s.chosen.cend()));
    _rows = rows;
    // Records the search actually used, which stops refresh() from queueing another fill until the
    // search changes or resort() is called.
    _sortedSearch = s.sourceSearch;
    _list->verticalScrollBar()->setValue(scroll);
}

void EvidenceSetupView::applyColors(const AppColors &c)
{
    for (QLabel *label : _sections)
        setLabelColor(label, c.textSecondary);
    setLabelColor(_counter, c.textTertiary);
    setLabelColor(_status, c.textSecondary);
    _errorIcon->setColor(c.warningText);
    setLabelColor(_errorText, c.warningText);
    _errorBox->setStyleSheet(QStringLiteral("#evidenceError { background: %1; border-radius: 10px; }")
                                 .arg(c.warningBackground.name(QColor::HexArgb)));
    // The colours are written as #AARRGGBB to keep their alpha. All four go in with one arg()
    // call, and the accent serves both the checked border and the checked text.
    const QString chip = QStringLiteral(
        "QPushButton { border: 1px solid %1; border-radius: 13px; padding: 4px 8px; color: %2;"
        " background: transparent; }"
        "QPushButton:checked { background: %3; border-color: %4; color: %4; }")
                             .arg(c.border.name(QColor::HexArgb), c.text.name(QColor::HexArgb),
                                  c.accentSoft.name(QColor::HexArgb), c.accent.name(QColor::HexArgb));
    for (QPushButton *b : _chips)
        b->setStyleSheet(chip);
}

}  // namespace lumaret
