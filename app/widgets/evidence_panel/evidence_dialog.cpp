/*
 * Leads the user from a choice of conversations, goal, themes and period, through the assistant's
 * selection of messages, to a reviewed list and a PDF. Setters write to the shared `_state`, drop
 * the prepared payload where its reuse must end, and call refresh(), which copies the state into
 * the widgets. run() prepares the payload and asks the service; takeAnswer() then opens the
 * review, or returns to the setup with an error. Items know their messages by id alone, so
 * sourceOf() and messageOf() need the preparation those ids came from.
 */
#include "widgets/evidence_panel/evidence_dialog.h"

#include "l10n/app_localizations.h"
#include "parsers/rows.h"
#include "services/assistant/assistant.h"
#include "services/base/text_utils.h"
#include "services/evidence/evidence_text.h"
#include "widgets/assistant_panel/consent_dialog.h"
#include "widgets/evidence_panel/evidence_review_view.h"
#include "widgets/evidence_panel/evidence_setup_view.h"
#include "widgets/overlays/dialog_parts.h"
#include "widgets/overlays/modal_host.h"
#include "widgets/ui/date_picker.h"
#include "widgets/ui/formatters.h"
#include "widgets/ui/ui_controls.h"
#include "widgets/ui/ui_glyphs.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace lumaret {

namespace {

// The page comes back without a parent; the stack it is added to takes ownership. `text` is set in
// every case, `cancel` and `bar` if the caller passes a place for them.
QWidget *spinnerPage(QLabel *&text, QPushButton **cancel = nullptr, QProgressBar **bar = nullptr)
{
    auto *page = new QWidget;
    auto *column = makeColumn(page, 16);
    column->addStretch(1);
    auto *spinner = new QProgressBar;
    if (bar)
        *bar = spinner;
    // A range of 0 to 0 turns the bar into a moving stripe. The running page keeps it; the
    // building bar gets a real range from refresh().
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(200);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    text = makeLabel(QString(), uiFont(14));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    if (cancel) {
        *cancel = makeButton(l10n::tr().commonCancel(), ButtonKind::Outlined);
        column->addWidget(*cancel, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    return page;
}

}  // namespace

// The order matters: `_state.themes` holds zero-based positions in this list. The automation
// counts from 1, so its theme 3 becomes position 2, the visits.
QStringList evidenceThemes()
{
    const AppLocalizations &t = l10n::tr();
    return {t.evidenceThemeInsults(),     t.evidenceThemeThreats(),  t.evidenceThemeVisits(),
            t.evidenceThemeDenigration(), t.evidenceThemePromises(), t.evidenceThemeMoney(),
            t.evidenceThemeAdmissions(),  t.evidenceThemeFavor()};
}

// The initializer of `_snapshot` reads `_setup`, so `_setup` must stay declared before it in the
// class; members are initialized in declaration order.
EvidenceDialog::EvidenceDialog(EvidenceBuilderSetup setup, QWidget *parent)
    : ThemedWidget(parent), _setup(std::move(setup)),
      _snapshot(_setup.snapshot ? *_setup.snapshot : SnapshotSettings::current())
{
    setObjectName(QStringLiteral("evidenceDialog"));
    setMaximumSize(sizeHint());
    // The choice is kept as positions in `_setup.sources`, not as copies. A preselected identity
    // that matches no source is ignored.
    for (qsizetype i = 0; i < _setup.sources.size(); ++i) {
        if (_setup.preselected.contains(_setup.sources[i].identity()))
            _state.chosen.append(i);
    }
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(14);
    auto *header = new QHBoxLayout;
    _icon = new GlyphIcon(Glyph::Checklist, 24);
    _close = new GlyphButton(Glyph::Close, 20);
    _close->setToolTip(l10n::tr().assistantClose());
    header->addWidget(_icon);
    header->addSpacing(8);
    header->addWidget(makeDialogTitle(l10n::tr().evidenceTitle(), 18), 1);
    header->addWidget(_close);
    column->addLayout(header);
    connect(_close, &QAbstractButton::clicked, this, &EvidenceDialog::close);

    // Parented first: the pages are themed widgets, which read their colours from an ancestor.
    _pages = new QStackedWidget(this);
    _setupView = new EvidenceSetupView(this);
    _reviewView = new EvidenceReviewView(this);
    // The pages must be added in the order of the EvidenceStep values, since refresh() uses the
    // step itself as the page index.
    _pages->addWidget(_setupView);
    _pages->addWidget(spinnerPage(_runningText));
    _pages->addWidget(_reviewView);
    _pages->addWidget(spinnerPage(_buildingText, &_cancelBuild, &_buildingBar));
    _pages->addWidget(buildDonePage());
    column->addWidget(_pages, 1);
    connect(_cancelBuild, &QPushButton::clicked, this, &EvidenceDialog::cancelBuild);
    // Quitting (Ctrl+Q, the window's close box) does not ask about a build: it stops it as
    // Cancel does, before the process ends and while this dialog still lives.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (!_build)
            return;
        endBuildNow();
        // endBuildNow() does not touch the step; without this the dialog would stay on the
        // building page with no build behind it.
        setStep(EvidenceStep::Review);
    });
    // Both calls need every page and label in place, as they write to the widgets directly or
    // through refresh().
    refresh();
    startAutomation();
}

QWidget *EvidenceDialog::buildDonePage()
{
    auto *done = new QWidget;
    auto *doneColumn = makeColumn(done, 14);
    doneColumn->addStretch(1);
    _doneIcon = new GlyphIcon(Glyph::CheckCircle, 64);
    doneColumn->addWidget(_doneIcon, 0, Qt::AlignHCenter);
    _doneText = makeLabel(QString(), uiFont(16, 600));
    _doneText->setAlignment(Qt::AlignCenter);
    _doneText->setWordWrap(true);
    doneColumn->addWidget(_doneText);
    QLabel *hint = makeLabel(l10n::tr().evidenceNotesHint(), uiFont(13));
    hint->setWordWrap(true);
    hint->setMaximumWidth(460);
    hint->setAlignment(Qt::AlignCenter);
    // Centred by stretches, not by an alignment flag: an aligned item loses its
    // height-for-width, and the wrapped hint would get one line's height per guess.
    auto *hintRow = new QHBoxLayout;
    hintRow->addStretch(1);
    // With 100 parts against 1 and 1, the hint takes nearly the whole row until it reaches its 460
    // pixels. The rest is shared by the sides: in a row of 660, about 100 each.
    hintRow->addWidget(hint, 100);
    hintRow->addStretch(1);
    doneColumn->addLayout(hintRow);
    QPushButton *show = makeButton(l10n::tr().reportShow(), ButtonKind::Outlined);
    QPushButton *closeDone = makeButton(l10n::tr().assistantClose(), ButtonKind::Filled);
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(show);
    actions->addWidget(closeDone);
    actions->addStretch(1);
    doneColumn->addLayout(actions);
    doneColumn->addStretch(1);
    connect(show, &QPushButton::clicked, this, &EvidenceDialog::reveal);
    connect(closeDone, &QPushButton::clicked, this, &EvidenceDialog::close);
    return done;
}

// Covers a dialog destroyed in the middle of a build; with no build under way the call returns at
// once.
EvidenceDialog::~EvidenceDialog()
{
    endBuildNow();
}

QAbstractButton *EvidenceDialog::closeButton() const
{
    return _close;
}

// The sources come in the order they were chosen, not in that of the setup: choosing 2 and then 0
// puts source 2 first.
QList<EvidenceSource> EvidenceDialog::chosenSources() const
{
    QList<EvidenceSource> out;
    for (qsizetype i : _state.chosen)
        out.append(_setup.sources[i]);
    return out;
}

bool EvidenceDialog::ready() const
{
    return !_state.chosen.isEmpty() && (!trimText(_state.goal).isEmpty() || !_state.themes.isEmpty());
}

// A typed goal wins over the themes. Without one, the goal is worded from the theme names in the
// order they were ticked: positions 2 and 0 give the visits, then the insults.
QString EvidenceDialog::goalText() const
{
    const QString goal = trimText(_state.goal);
    if (!goal.isEmpty())
        return goal;
    const QStringList all = evidenceThemes();
    QStringList chosen;
    for (int i : _state.themes)
        chosen.append(all[i]);
    return l10n::tr().evidenceGoalFromThemes(chosen.join(QStringLiteral(", ")));
}

// Counted from the current choice and period rather than the prepared payload, so it also holds
// before prepare() has run.
qsizetype EvidenceDialog::messageCount() const
{
    return evidenceMessageCount(chosenSources(), _state.period);
}

// A received message without a sender name is credited to the title of its conversation.
QString EvidenceDialog::author(const EvidenceSource &source, const AiMessage &message) const
{
    if (message.direction == stored::sent)
        return l10n::tr().evidenceMe();
    return message.name.isEmpty() ? source.title : message.name;
}

// Needs a preparation and an id it contains; neither is checked here. The stored numbers are
// positions in `preparedSources`, and the reference returned is good until that list changes.
const EvidenceSource &EvidenceDialog::sourceOf(qint64 id) const
{
    return _state.preparedSources[_state.prepared->byId.value(id).source];
}

AiMessage EvidenceDialog::messageOf(qint64 id) const
{
    return sourceOf(id).messages[_state.prepared->byId.value(id).message];
}

QList<qsizetype> EvidenceDialog::shownItems() const
{
    // The review keeps every item's texts folded once, so that each search only compares.
    return _reviewView->matching(_state.reviewSearch);
}

// The two go together because the ids in `prepared` point into `preparedSources`. The items stay,
// and the next run() prepares afresh.
void EvidenceDialog::dropPayload()
{
    _state.prepared.reset();
    _state.preparedSources.clear();
}

void EvidenceDialog::prepare()
{
    // Copied before preparing, so that the positions recorded for the ids refer to this list and
    // do not shift when the choice changes later.
    _state.preparedSources = chosenSources();
    _state.prepared = prepareEvidence(_state.preparedSources, _state.period);
}

void EvidenceDialog::setChosen(qsizetype source, bool chosen)
{
    // An unchanged choice stops here too, which keeps `chosen` free of duplicates and the payload
    // intact.
    if (source < 0 || source >= _setup.sources.size() || _state.chosen.contains(source) == chosen)
        return;
    if (chosen)
        _state.chosen.append(source);
    else
        _state.chosen.removeAll(source);
    dropPayload();
    refresh();
}

// `theme` must be a position in evidenceThemes(): goalText() and run() use it as an index without
// a check.
void EvidenceDialog::toggleTheme(int theme)
{
    if (_state.themes.contains(theme))
        _state.themes.removeAll(theme);
    else
        _state.themes.append(theme);
    dropPayload();
    refresh();
}

void EvidenceDialog::setGoal(const QString &goal)
{
    if (goal == _state.goal)
        return;
    _state.goal = goal.left(kGoalMax);
    dropPayload();
    refresh();
}

// The payload stays, since the search is no input of prepare().
void EvidenceDialog::setSourceSearch(const QString &text)
{
    _state.sourceSearch = text;
    refresh();
}

void EvidenceDialog::setPeriod(const EvidencePeriod &period)
{
    if (period == _state.period)
        return;
    _state.period = period;
    dropPayload();
    refresh();
}

void EvidenceDialog::pickDay(bool start)
{
    const std::optional<QDate> current = start ? _state.period.start : _state.period.end;
    // The last day offered is 1 January of next year: on any day of 2030, that is 1 January 2031.
    const QDate last(QDate::currentDate().year() + 1, 1, 1);
    openDatePicker(this, current.value_or(QDate::currentDate()), [guard = QPointer(this), start](QDate day) {
        if (!guard)
            return;
        // The period is read when the day is picked, not when the picker opens, so a change made
        // to the other end meanwhile is kept.
        EvidencePeriod period = guard->_state.period;
        (start ? period.start : period.end) = day;
        guard->setPeriod(period);
    }, last);
}

void EvidenceDialog::run(std::function<void()> after)
{
    if (_state.step != EvidenceStep::Setup || _state.chosen.isEmpty())
        return;
    // A payload that no setter has dropped is used again, for instance after back() without a
    // change.
    if (!_state.prepared)
        prepare();
    _state.error.reset();
    setStep(EvidenceStep::Running);
    // An answer counts only while its number is the current one. If run 4 is answered when the
    // counter stands at 5, nothing changes.
    const quint64 generation = ++_runGeneration;
    QStringList themes;
    const QStringList all = evidenceThemes();
    for (int i : _state.themes)
        themes.append(all[i]);
    // One source of another kind is enough to make this false.
    const bool whatsappOnly = std::all_of(_state.preparedSources.cbegin(), _state.preparedSources.cend(),
                                          [](const EvidenceSource &s) { return s.whatsapp(); });
    AssistantService &service = _setup.service ? *_setup.service : AssistantService::instance();
    service.evidence(goalText(), themes, _state.prepared->payload, whatsappOnly)
        .then(this, [this, generation, after](const EvidenceAnswer &answer) {
            if (generation != _runGeneration)
                return;
            takeAnswer(answer);
            // Also called when the answer brought no items and the step is Setup again; build()
            // then does nothing, as it requires the Review step.
            if (after)
                after();
        });
}

void EvidenceDialog::takeAnswer(const EvidenceAnswer &answer)
{
    // Cleared before the answer is examined, so that a failed run leaves no items of an earlier
    // one.
    _state.items.clear();
    if (!answer.items) {
        _state.error = answer.info;
        _reviewView->reset();
        setStep(EvidenceStep::Setup);
        return;
    }
    for (EvidenceItem item : *answer.items) {
        // An id outside the payload has no message to show, and sourceOf() would look it up
        // unchecked.
        if (!_state.prepared->byId.contains(item.id))
            continue;
        // The first proposal: an item of force 3 starts kept, one of force 2 starts left out. The
        // user can change either.
        item.keep = item.force >= 3;
        _state.items.append(item);
    }
    _state.reviewSearch.clear();
    _state.buildFailure.reset();
    // The view holds folded texts of the old items, so it is reset after they are replaced and
    // before setStep() refreshes it.
    _reviewView->reset();
    setStep(EvidenceStep::Review);
}

void EvidenceDialog::back()
{
    if (_state.step == EvidenceStep::Review)
        setStep(EvidenceStep::Setup);
}

void EvidenceDialog::setReviewSearch(const QString &text)
{
    _state.reviewSearch = text;
    refresh();
}

// `item` is a position in `_state.items`, not a row among the search results.
void EvidenceDialog::setKeep(qsizetype item, bool keep)
{
    if (item < 0 || item >= _state.items.size())
        return;
    _state.items[item].keep = keep;
    refresh();
}

// Applies to the items matching the review search; the rest keep their mark. With 3 of 10
// matching, 7 are untouched.
void EvidenceDialog::setKeepShown(bool keep)
{
    for (qsizetype i : shownItems())
        _state.items[i].keep = keep;
    refresh();
}

// Unlike setKeep(), this does not refresh the views; the build and the list file read the new
// theme from the state.
void EvidenceDialog::setTheme(qsizetype item, const QString &theme)
{
    if (item >= 0 && item < _state.items.size())
        _state.items[item].theme = theme;
}

void EvidenceDialog::reveal()
{
    if (_setup.reveal && !_state.savedPath.isEmpty())
        _setup.reveal(_state.savedPath);
}

void EvidenceDialog::close()
{
    // While the dossier is built, the close box stops the build and leaves the dialog open.
    if (_state.step == EvidenceStep::Building) {
        cancelBuild();
        return;
    }
    // A run cannot be closed away: the dialog waits for its answer, and refresh() hides the close
    // button meanwhile.
    if (_state.step == EvidenceStep::Running)
        return;
    // Makes an answer that is still to come count as outdated.
    ++_runGeneration;
    if (ModalRoute *route = ModalRoute::of(this))
        route->close();
}

void EvidenceDialog::setStep(EvidenceStep step)
{
    const bool changed = step != _state.step;
    _state.step = step;
    if (changed && step == EvidenceStep::Setup)
        _setupView->resort();
    // Runs even when the step stays the same. If the spool folder cannot be created, failBuild()
    // sets Review while already there, and this call is what updates the view.
    refresh();
    if (changed && step == EvidenceStep::Building)
        _cancelBuild->setFocus(Qt::OtherFocusReason);
    // Sent last, so that listeners find the state and widgets already on the new step.
    if (changed)
        Q_EMIT stepChanged(step);
}

void EvidenceDialog::keyPressEvent(QKeyEvent *event)
{
    // Accepted here so that the key goes no further up the parents; in other steps Escape takes
    // the base class's way.
    if (event->key() == Qt::Key_Escape && _state.step == EvidenceStep::Building) {
        event->accept();
        cancelBuild();
        return;
    }
    ThemedWidget::keyPressEvent(event);
}

void EvidenceDialog::refresh()
{
    const AppLocalizations &t = l10n::tr();
    _close->setVisible(_state.step != EvidenceStep::Running);
    _pages->setCurrentIndex(int(_state.step));
    // Only the step shown is brought up to date; the others are when they are shown again.
    if (_state.step == EvidenceStep::Setup)
        _setupView->refresh();
    if (_state.step == EvidenceStep::Review)
        _reviewView->refresh();
    _runningText->setText(t.evidenceRunning(t.evidenceMessageCount(int(messageCount()))));
    _buildingText->setText(_state.progress);
    // Counting, it fills as the text counts; before the first count it is a moving stripe.
    _buildingBar->setRange(0, _state.progressMax);
    // Set after the range, because a progress bar ignores a value outside it: for capture 3 of 12,
    // the maximum of 12 must come first.
    _buildingBar->setValue(_state.progressValue);
    // Without a slash lastIndexOf() gives -1, and the name starts at 0, the whole path. In
    // "/out/dossier.pdf" the last slash is at 4, so it starts at 5.
    const QString name = _state.savedPath.mid(_state.savedPath.lastIndexOf(u'/') + 1);
    _doneText->setText(t.evidenceSaved(name));
}

void EvidenceDialog::applyColors(const AppColors &c)
{
    _icon->setColor(c.accent);
    _doneIcon->setColor(c.success);
}

// The future finishes when the dialog closes, or without a dialog if consent is refused or the
// context is gone, hidden or has no modal host. It does not tell these cases apart.
QFuture<void> showEvidenceBuilder(QWidget *context, EvidenceBuilderSetup setup)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QPointer<QWidget> guard(context);
    ensureAiConsent(context, setup.service)
        .then(context, [promise, guard, setup = std::move(setup)](bool consent) mutable {
            ModalHost *host = consent && guard && guard->isVisible() ? ModalHost::of(guard) : nullptr;
            if (!host) {
                promise->finish();
                return;
            }
            ModalOptions options;
            // With both ways out turned off, leaving goes through the dialog's own close(), which
            // cancels a build and refuses during a run.
            options.dismissible = false;
            options.escapeCloses = false;
            host->open(new EvidenceDialog(std::move(setup)), options,
                       [promise](const QVariant &) { promise->finish(); });
        })
        .onCanceled([promise] { promise->finish(); });
    return promise->future();
}

}  // namespace lumaret
