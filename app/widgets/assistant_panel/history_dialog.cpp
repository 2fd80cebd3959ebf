/*
 * Shows the saved questions of one backup, with search, detail, citations and deletion. A worker
 * reads the history and prepares the search texts; the watcher brings both back to the UI thread,
 * where loaded() replaces the state. Loading, searching and selecting all end in refresh(), which
 * picks the page, updates the list and rebuilds the detail only when its entry changes. Deleting
 * does not touch the lists in memory: it changes the stored history and then reads it again.
 * Positions in _shown count into _entries, so the two must be replaced together.
 */
#include "widgets/assistant_panel/history_dialog.h"

#include "l10n/app_localizations.h"
#include "services/assistant/ai_history.h"
#include "services/base/text_utils.h"
#include "widgets/assistant_panel/assistant_parts.h"
#include "widgets/assistant_panel/citation_dialog.h"
#include "widgets/assistant_panel/confirm_dialog.h"
#include "widgets/assistant_panel/history_list.h"
#include "widgets/overlays/dialog_parts.h"
#include "widgets/overlays/modal_host.h"
#include "widgets/overlays/snack_bar_host.h"
#include "widgets/ui/button_glyph.h"
#include "widgets/ui/formatters.h"
#include "widgets/ui/spinner.h"
#include "widgets/ui/ui_controls.h"
#include "widgets/ui/ui_panels.h"

#include <QAction>
#include <QDir>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace lumaret {

namespace {

// The list is 320 wide where the dialog has room; a narrow dialog gives it less, down to 240, so
// that the detail keeps the larger share.
constexpr int kHistoryListWidth = 320;
constexpr int kHistoryListMinWidth = 240;
constexpr qreal kHistoryListShare = 0.38;

// Joins source, date and scope with middle dots. Any category other than "whatsapp" is labelled as
// SMS.
QString sourceOf(const AiHistoryEntry &entry)
{
    const QString source = entry.cat == u"whatsapp" ? QStringLiteral("WhatsApp")
                                                    : l10n::tr().assistantHistoryCatSms();
    QString line = source + QStringLiteral(" · ")
                   + fmtDate(entry.at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    // An empty scope is left out together with its separator, so the line does not end in a dot.
    if (!entry.scope.isEmpty())
        line += QStringLiteral(" · ") + entry.scope;
    return line;
}

}  // namespace

// The pages are built first, then the watcher is connected, and only then does the first read
// start, because its handler uses the widgets made here.
HistoryDialog::HistoryDialog(QString backupPath, ShowInThread onShowInThread, QWidget *parent)
    : ThemedWidget(parent), _backupPath(std::move(backupPath)),
      _onShowInThread(std::move(onShowInThread))
{
    setObjectName(QStringLiteral("historyDialog"));
    auto *column = makeColumn(this);
    column->addWidget(buildHeader());
    column->addWidget(new Divider);
    // Stacks polish their first page at once: they sit in the dialog from the start.
    _body = new QStackedWidget(this);
    _loadingPage = new QWidget;
    auto *loadingColumn = new QVBoxLayout(_loadingPage);
    loadingColumn->addWidget(new Spinner, 0, Qt::AlignCenter);
    _body->addWidget(_loadingPage);
    const AppLocalizations &t = l10n::tr();
    auto *emptyIcon = new GlyphIcon(Glyph::History, 48);
    _accentIcons << emptyIcon;
    _emptyPage = new EmptyState(emptyIcon, t.assistantHistoryEmptyTitle(),
                                t.assistantHistoryEmptyText(), nullptr);
    _body->addWidget(_emptyPage);
    _panes = buildPanes();
    _body->addWidget(_panes);
    column->addWidget(_body, 1);
    connect(&_loadWatcher, &QFutureWatcherBase::finished, this, [this] {
        // A read that failed or was cancelled finishes without a result, and result() must not be
        // called then. The dialog keeps the page it had, which is the loading page on a first
        // read.
        if (_loadWatcher.future().resultCount() == 0)
            return;
        const Loaded history = _loadWatcher.result();
        // Entries that could not be read must not pass unnoticed: the list says what it shows,
        // the notice what it leaves out and where that is.
        const AiHistory::Read &read = history.read;
        // Only a partly readable history gets the notice. When no entry at all could be read, the
        // unreadable page names the place instead.
        if (!read.keptAside.isEmpty() && !read.entries.isEmpty()) {
            if (SnackBarHost *bars = SnackBarHost::of(this))
                bars->show(l10n::tr().assistantHistorySomeKeptAside(
                    int(read.skipped), QDir::toNativeSeparators(read.keptAside)));
        }
        loaded(history);
    });
    // Comes after the connection above, so that the end of the read cannot be missed.
    reload();
}

HistoryDialog::~HistoryDialog()
{
    // The handler uses the lists and widgets of this dialog, so it is cut off before they are
    // destroyed.
    _loadWatcher.disconnect(this);
}

QWidget *HistoryDialog::buildHeader()
{
    const AppLocalizations &t = l10n::tr();
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(22, 16, 14, 14);
    row->setSpacing(12);
    auto *icon = new GlyphIcon(Glyph::History, 24);
    _accentIcons << icon;
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    _title = makeDialogTitle(t.assistantHistoryTitle());
    titles->addWidget(_title);
    // Stands until refresh() first has entries and puts a count or the unreadable title here.
    _subtitle = makeLabel(t.assistantLoading(), uiFont(12.5));
    titles->addWidget(_subtitle);
    row->addLayout(titles, 1);
    _clear = makeButton(t.assistantClearAll(), ButtonKind::Text);
    // refresh() shows it once there is at least one entry to clear.
    _clear->hide();
    connect(_clear, &QPushButton::clicked, this, &HistoryDialog::clearAll);
    row->addWidget(_clear, 0, Qt::AlignVCenter);
    _close = dialogCloseButton(this);
    row->addWidget(_close, 0, Qt::AlignVCenter);
    return header;
}

QWidget *HistoryDialog::buildPanes()
{
    auto *panes = new QWidget(this);
    auto *row = new QHBoxLayout(panes);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *left = new QWidget;
    _listPane = left;
    // A starting width only; resizeEvent() sets the real one from the dialog's width.
    left->setFixedWidth(kHistoryListWidth);
    auto *leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 12, 0, 8);
    leftColumn->setSpacing(8);
    _search = new QLineEdit;
    _search->setPlaceholderText(l10n::tr().assistantSearchHint());
    _search->setClearButtonEnabled(true);
    // The icon stays empty until applyColors() supplies the glyph in the theme's colour.
    _searchAction = _search->addAction(QIcon(), QLineEdit::LeadingPosition);
    auto *searchBox = new QHBoxLayout;
    searchBox->setContentsMargins(12, 0, 12, 0);
    searchBox->addWidget(_search);
    leftColumn->addLayout(searchBox);
    // textEdited, unlike textChanged, is not sent for setText(), so setSearch() can write to the
    // field without being called again from here.
    connect(_search, &QLineEdit::textEdited, this, &HistoryDialog::setSearch);
    _model = new HistoryListModel(this);
    _list = new QListView;
    _list->setModel(_model);
    _list->setItemDelegate(new HistoryItemDelegate(_list));
    _list->setFrameShape(QFrame::NoFrame);
    _list->setMouseTracking(true);
    // The view's own selection is off because the model marks the current row through CurrentRole,
    // which the delegate paints.
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Items fill the viewport's width: nothing ever scrolls sideways. One height for all lays out
    // tens of thousands of them at once.
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setUniformItemSizes(true);
    _list->viewport()->setAutoFillBackground(false);
    // The click is passed on as an id rather than a row, since rows move with each search and
    // reload while the id stays with its entry.
    connect(_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        select(index.data(HistoryListModel::IdRole).toString());
    });
    leftColumn->addWidget(_list, 1);
    row->addWidget(left);
    row->addWidget(new Divider(Qt::Vertical));
    row->addWidget(buildDetail(), 1);
    return panes;
}

QWidget *HistoryDialog::buildDetail()
{
    _right = new QStackedWidget(this);
    _detailScroll = new QScrollArea;
    _detailScroll->setFrameShape(QFrame::NoFrame);
    _detailScroll->setWidgetResizable(true);
    _detailScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _detailScroll->viewport()->setAutoFillBackground(false);
    _right->addWidget(_detailScroll);
    // Takes the place of the detail when no entry matches the search; the list and the search
    // field stay in view.
    _noMatch = new EmptyState(new GlyphIcon(Glyph::Search, 40, QColor(0xFF9E9E9E)),
                              l10n::tr().assistantHistoryNoMatch(), std::nullopt, nullptr);
    _right->addWidget(_noMatch);
    return _right;
}

QList<AiHistoryEntry> HistoryDialog::shown() const
{
    QList<AiHistoryEntry> list;
    if (!_entries)
        return list;
    // Copies the entries out by position, so the caller's list is not affected by a later reload.
    list.reserve(_shown.size());
    for (const qsizetype i : _shown)
        list.append((*_entries)[i]);
    return list;
}

std::optional<AiHistoryEntry> HistoryDialog::current() const
{
    if (!_entries)
        return std::nullopt;
    // The index found is a place in _shown, not in _entries, so it takes two steps to reach the
    // entry. With _shown holding 2, 5, 9 and an index of 1, the entry is number 5 of _entries. A
    // negative index means there is no current entry.
    const qsizetype at = currentEntryIndex(*_entries, _shown, _selected);
    return at < 0 ? std::nullopt : std::optional<AiHistoryEntry>((*_entries)[_shown[at]]);
}

void HistoryDialog::resizeEvent(QResizeEvent *event)
{
    // A dialog 800 wide gives the list 304 and one 640 wide gives it 243. From 843 up the list
    // stays at 320, and below 632 it stays at 240.
    _listPane->setFixedWidth(
        std::clamp(int(width() * kHistoryListShare), kHistoryListMinWidth, kHistoryListWidth));
    ThemedWidget::resizeEvent(event);
}

QString HistoryDialog::subtitle() const
{
    return _subtitle->text();
}

QString HistoryDialog::page() const
{
    if (_body->currentWidget() == _loadingPage)
        return QStringLiteral("loading");
    // _unreadablePage is null until it is first needed, and then this comparison simply fails.
    if (_body->currentWidget() == _unreadablePage)
        return QStringLiteral("unreadable");
    return _body->currentWidget() == _emptyPage ? QStringLiteral("empty") : QStringLiteral("entries");
}

bool HistoryDialog::noMatchShown() const
{
    return _right->currentWidget() == _noMatch;
}

QSize HistoryDialog::sizeHint() const
{
    const ModalHost *host = ModalHost::of(this);
    // Without a host a window of 1200 by 800 is assumed, which gives 960 by 688. The width has
    // limits and the height has none: a window 700 wide would give 560, raised to 640, and one
    // 1400 wide would give 1120, cut to 1040.
    const QSize window = host ? host->size() : QSize(1200, 800);
    return {std::clamp(int(window.width() * 0.8), 640, 1040), int(window.height() * 0.86)};
}

// showDetail() calls this too, each time it builds a detail, so everything here must bear being
// repeated; the glyph of the clear button is therefore installed only when it has none.
void HistoryDialog::applyColors(const AppColors &c)
{
    // Button glyphs read the theme where the button sits, known once the dialog is placed.
    if (!ButtonGlyph::of(_clear))
        ButtonGlyph::install(_clear, Glyph::Sweep);
    for (GlyphIcon *icon : _accentIcons)
        icon->setColor(c.accent);
    setLabelColor(_title, c.text);
    setLabelColor(_subtitle, c.textSecondary);
    _close->setColor(c.textSecondary);
    _searchAction->setIcon(glyphQIcon(Glyph::Search, c.textTertiary));
    // Both labels belong to the detail pane and are null until the first entry is shown.
    if (_detailTitle) {
        setLabelColor(_detailTitle, c.text);
        setLabelColor(_detailSource, c.textTertiary);
    }
}

void HistoryDialog::setSearch(const QString &text)
{
    _searchText = text;
    // Typed text is already in the field, and setting it again would move the cursor to the end.
    // Only a search set from code needs writing back.
    if (_search->text() != text)
        _search->setText(text);
    // While the history is loading there are no search texts to match. The text is kept in
    // _searchText, and loaded() applies it to the entries when they arrive.
    _shown = searchMatches(_searchTexts, _searchText);
    _shownChanged = true;
    refresh();
}

// Leaves _shownChanged alone, so refresh() moves the mark in the list without resetting its rows.
// An id the search hides is still remembered here; currentEntryIndex() decides which entry is
// shown.
void HistoryDialog::select(const QString &id)
{
    _selected = id;
    refresh();
}

void HistoryDialog::reload()
{
    // Setting a new future makes the watcher drop the one before, so an older read still running
    // cannot overwrite a newer one. The continuation runs on a worker and must not touch the
    // dialog; it uses only the result passed to it.
    _loadWatcher.setFuture(
        AiHistory::read(_backupPath).then(QtFuture::Launch::Async, [](const AiHistory::Read &read) {
            Loaded history{read, {}};
            // One text is added for each entry, in the same order, so a position found in
            // searchTexts is also the position of its entry.
            history.searchTexts.reserve(read.entries.size());
            for (const AiHistoryEntry &entry : read.entries)
                history.searchTexts.append(historySearchText(entry));
            return history;
        }));
}

void HistoryDialog::loaded(const Loaded &history)
{
    // An unreadable history must not pass for "no questions asked yet".
    if (history.read.entries.isEmpty() && !history.read.keptAside.isEmpty())
        showUnreadable(history.read.keptAside);
    else
        _keptAside.clear();
    // Entries and search texts are replaced before the search runs again, because the old
    // positions in _shown may lie beyond the end of the new list.
    _entries = history.read.entries;
    _searchTexts = history.searchTexts;
    _shown = searchMatches(_searchTexts, _searchText);
    _shownChanged = true;
    // The selected entry may have been deleted since the last read, so the selection is settled
    // against the new entries before refresh() uses it.
    _selected = keptSelection(*_entries, _selected);
    refresh();
}

void HistoryDialog::showUnreadable(const QString &keptAside)
{
    _keptAside = keptAside;
    if (_unreadablePage) {
        _body->removeWidget(_unreadablePage);
        _unreadablePage->deleteLater();
    }
    const AppLocalizations &t = l10n::tr();
    auto *icon = new GlyphIcon(Glyph::History, 48);
    _accentIcons << icon;
    _unreadablePage =
        new EmptyState(icon, t.assistantHistoryUnreadableTitle(),
                       t.assistantHistoryUnreadableText(QDir::toNativeSeparators(keptAside)), nullptr);
    _body->addWidget(_unreadablePage);
    // The page is made while the dialog is already in use, so its icon gets its colour here rather
    // than at the next applyColors().
    icon->setColor(colors().accent);
}

// The one place that carries the state over to the pages, the subtitle, the list and the detail.
// Callers change the fields first and then call it. It returns early while there are no entries to
// list, leaving _shownChanged set for the next call that reaches the panes.
void HistoryDialog::refresh()
{
    if (!_entries) {
        _body->setCurrentWidget(_loadingPage);
        return;
    }
    const AppLocalizations &t = l10n::tr();
    _clear->setVisible(!_entries->isEmpty());
    // Must come before the plain empty test below, which would otherwise claim that nothing was
    // ever asked.
    if (_entries->isEmpty() && !_keptAside.isEmpty()) {
        _subtitle->setText(t.assistantHistoryUnreadableTitle());
        _body->setCurrentWidget(_unreadablePage);
        return;
    }
    _subtitle->setText(t.assistantHistorySubtitle(int(_entries->size())));
    if (_entries->isEmpty()) {
        _body->setCurrentWidget(_emptyPage);
        return;
    }
    _body->setCurrentWidget(_panes);
    // Counts rows of the list, that is places in _shown, which is what the model expects for its
    // current row.
    const qsizetype at = currentEntryIndex(*_entries, _shown, _selected);
    // A new selection redraws two rows; the list and its scroll position stay.
    if (std::exchange(_shownChanged, false)) {
        _model->setEntries(*_entries, _shown, at);
        // Laid out now rather than after the next paint: the first frame has its scroll bar.
        _list->doItemsLayout();
    } else
        _model->setCurrent(at);
    // Forgetting the id makes the next match build its detail afresh, even if it is the same entry
    // as before.
    if (at < 0) {
        _right->setCurrentWidget(_noMatch);
        _detailId.reset();
        return;
    }
    _right->setCurrentWidget(_detailScroll);
    const AiHistoryEntry &entry = (*_entries)[_shown[at]];
    // The same entry keeps its widgets, so a search or reload that leaves it current does not
    // throw the reader back to the top of the answer.
    if (_detailId != entry.id)
        showDetail(entry);
}

void HistoryDialog::showDetail(const AiHistoryEntry &entry)
{
    _detailId = entry.id;
    auto *detail = new QWidget;
    auto *column = new QVBoxLayout(detail);
    column->setContentsMargins(22, 16, 22, 20);
    column->setSpacing(14);
    auto *head = new QHBoxLayout;
    head->setSpacing(10);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    // Direction controls inside a title could reorder the text as displayed, so they are taken
    // out; the list does the same with its titles.
    _detailTitle = makeLabel(withoutBidiControls(entry.convoTitle), uiFont(16, 700));
    _detailTitle->setWordWrap(true);
    titles->addWidget(_detailTitle);
    _detailSource = makeLabel(sourceOf(entry), uiFont(12));
    _detailSource->setWordWrap(true);
    titles->addWidget(_detailSource);
    head->addLayout(titles, 1);
    const AppLocalizations &t = l10n::tr();
    _open = makeButton(t.assistantOpenConversation(), ButtonKind::Outlined);
    connect(_open, &QPushButton::clicked, this, &HistoryDialog::openConversation);
    head->addWidget(_open, 0, Qt::AlignTop);
    auto *bin = new GlyphButton(Glyph::Delete, 20);
    bin->setObjectName(QStringLiteral("delete"));
    bin->setToolTip(t.assistantDelete());
    connect(bin, &QAbstractButton::clicked, this, &HistoryDialog::deleteCurrent);
    head->addWidget(bin, 0, Qt::AlignTop);
    column->addLayout(head);
    auto *questionRow = new QHBoxLayout;
    // The left margin of 80 keeps a long question from filling the whole width, and the stretch
    // pushes a short one to the right.
    questionRow->setContentsMargins(80, 0, 0, 0);
    questionRow->addStretch(1);
    questionRow->addWidget(new QuestionBubble(entry.question), 0, Qt::AlignRight);
    column->addLayout(questionRow);
    // The handler holds its own copy of the entry, so a citation number is looked up in the answer
    // on display even after a reload has replaced _entries.
    column->addWidget(new AnswerCard(entry.answer, entry.cited,
                                     [this, entry](int n) { openCitation(entry, n); }));
    column->addStretch(1);
    detail->setAutoFillBackground(false);
    // The scroll area deletes the detail it held before. The label and button members already
    // point to the new widgets by now, so none is left pointing into the old one.
    _detailScroll->setWidget(detail);
    // Installed only after the detail is in the scroll area, because the glyph reads the theme
    // from the place where the button sits.
    ButtonGlyph::install(_open, Glyph::ChatBubble);
    applyColors(colors());
}

void HistoryDialog::openCitation(const AiHistoryEntry &entry, int n)
{
    // The callback is copied, along with the category and key below, so the citation's handler
    // does not need this dialog to be alive.
    const ShowInThread show = _onShowInThread;
    showCitation(this, entry.cited, n, [show, cat = entry.cat, key = entry.convoKey](const QDateTime &day) {
        if (show)
            show(cat, key, day.date());
    });
}

void HistoryDialog::openConversation()
{
    const std::optional<AiHistoryEntry> entry = current();
    if (!entry)
        return;
    // Everything below is about to be deleted: keep what the handler needs first.
    const ShowInThread show = _onShowInThread;
    // Closes from the top down until no route is left, this dialog's own included. After the loop
    // only the local copies may be used, not the members.
    if (ModalHost *host = ModalHost::of(this)) {
        while (host->depth() > 0)
            host->top()->close();
    }
    // No day is given, unlike from a citation, which passes the day of the cited message.
    if (show)
        show(entry->cat, entry->convoKey, std::nullopt);
}

void HistoryDialog::deleteCurrent()
{
    const std::optional<AiHistoryEntry> entry = current();
    if (!entry)
        return;
    const AppLocalizations &t = l10n::tr();
    QPointer<HistoryDialog> self(this);
    // The id is fixed when the question is asked, so the entry deleted is the one the user was
    // asked about. If the dialog has gone before the yes, nothing is deleted. The write takes
    // time, so the dialog is checked again before the reload; passing it as the context of then()
    // runs the reload on its thread.
    askConfirmation(this, t.assistantDeleteTitle(), t.assistantDeleteText(), t.assistantDelete(),
                    [self, path = _backupPath, id = entry->id] {
                        if (!self)
                            return;
                        // A failed write leaves the dialog as it was.
                        AiHistory::remove(path, id).then(self.data(), [self] {
                            if (self)
                                self->reload();
                        });
                    });
}

void HistoryDialog::clearAll()
{
    const AppLocalizations &t = l10n::tr();
    QPointer<HistoryDialog> self(this);
    // Follows the same steps as deleteCurrent(), but clears by path alone: a search in progress
    // does not limit what is deleted. The list stays as it is until the reload that follows the
    // write.
    askConfirmation(this, t.assistantClearTitle(), t.assistantClearText(), t.assistantClearAll(),
                    [self, path = _backupPath] {
                        if (!self)
                            return;
                        AiHistory::clear(path).then(self.data(), [self] {
                            if (self)
                                self->reload();
                        });
                    });
}

}  // namespace lumaret
