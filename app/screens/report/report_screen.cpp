/*
 * Keeps the report's filters, open conversation and data in _state and pushes them into the child
 * widgets. Setters change _state and call filtersChanged, which updates the chip counts and asks
 * requestViews for the matching rows or conversations, computed at once or on a worker. Each
 * request has a generation number: acceptViews drops results that are not the newest, and refresh
 * rebuilds the content only when the generation shown differs. _views therefore can lag behind
 * _state, and code that draws content reads the filters stored with the views.
 */
#include "report_screen.h"

#include "screens/exports/dossier_thread.h"
#include "services/base/preferences.h"
#include "snapshot.h"
#include "widgets/photo_library/photo_library.h"

#include "l10n/app_localizations.h"
#include "screens/automation/report_automation.h"
#include "screens/exports/report_exporter.h"
#include "screens/report/card_list.h"
#include "screens/report/category_failure.h"
#include "screens/report/category_rail.h"
#include "screens/report/report_filters.h"
#include "widgets/ui/date_picker.h"
#include "screens/report/report_header.h"
#include "screens/report/report_thread.h"
#include "screens/report/report_visuals.h"
#include "screens/thread/messages_view.h"
#include "screens/thread/thread_view.h"
#include "services/base/fs_error.h"
#include "services/base/worker.h"
#include "widgets/photo_library/photo_rules.h"
#include "widgets/ui/formatters.h"
#include "widgets/ui/spinner.h"
#include "widgets/ui/ui_panels.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace lumaret {

namespace {

// One report icon at a fixed size in the tertiary text colour.
class IconView final : public ThemedWidget {
public:
    IconView(ReportIcon icon, int size) : _icon(icon) { setFixedSize(size, size); }

protected:
    // The colour is read at each paint, so none is kept here that a theme change could make stale.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintReportIcon(p, _icon, QRectF(rect()), colors().textTertiary);
    }

private:
    ReportIcon _icon;
};

// What a list shows when the filters leave nothing: no result under a search or dates, else an
// empty category.
EmptyState *noResultState(QWidget *parent)
{
    const AppLocalizations &t = l10n::tr();
    return new EmptyState(new IconView(ReportIcon::SearchOff, 40), t.reportNoResult(),
                          t.reportNoResultHint(), nullptr, parent);
}

EmptyState *emptyCategoryState(QWidget *parent)
{
    return new EmptyState(new IconView(ReportIcon::Inbox, 40), l10n::tr().reportEmptyCategory(),
                          std::nullopt, nullptr, parent);
}

// Joining a list keeps the separator out when one part is missing. With neither part the result is
// empty, and the header then hides its subtitle.
QString backupSubtitle(const BackupInfo &info)
{
    QStringList parts;
    const QString version = info.value(QStringLiteral("Product Version"));
    if (!version.isEmpty())
        parts << QStringLiteral("iOS ") + version;
    const QString date = info.value(QStringLiteral("Last Backup Date"));
    if (!date.isEmpty())
        parts << l10n::tr().reportBackupOf(fmtDate(date));
    return parts.join(QStringLiteral(" · "));
}

}  // namespace

// The widgets are built before the last refresh(), which uses them all. The loader may start ahead
// of it because its results arrive through the event loop, after this constructor. Without
// _setup.load no loader exists and the loading page stays until applyLoaded or applyFailure is
// called.
ReportScreen::ReportScreen(Setup setup, QWidget *parent)
    : ThemedWidget(parent), _setup(std::move(setup))
{
    setObjectName(QStringLiteral("reportScreen"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _header = new ReportHeader(_setup.deviceName);
    connect(_header, &ReportHeader::back, this, [this] {
        if (_setup.onBack)
            _setup.onBack();
    });
    column->addWidget(_header);
    _exporter = new ReportExporter(this, _setup.desktop.value_or(DesktopServices::real()));
    connect(_header, &ReportHeader::askAi, this, [this] { openAssistant(); });
    connect(_header, &ReportHeader::exportCsv, this, &ReportScreen::exportCsv);
    connect(_header, &ReportHeader::exportPdf, this, &ReportScreen::exportPdf);
    connect(_header, &ReportHeader::exportMedia, this, &ReportScreen::exportMedia);
    connect(_header, &ReportHeader::evidence, this, &ReportScreen::openEvidence);
    column->addWidget(new Divider);
    // Pages are parented before they are added: the stack polishes its first page at once, and
    // themed widgets read their colours from an ancestor.
    _pages = new QStackedWidget(this);
    column->addWidget(_pages, 1);
    _loading = new EmptyState(new Spinner, l10n::tr().reportLoadingTitle(),
                              l10n::tr().reportLoadingText(), nullptr, _pages);
    _pages->addWidget(_loading);
    _body = buildBody();
    _pages->addWidget(_body);
    // The watcher follows the latest request only; acceptViews still checks the generation,
    // because filters can change without a new worker being started.
    connect(&_viewWatcher, &QFutureWatcherBase::finished, this,
            [this] { acceptViews(_viewWatcher.result()); });
    if (_setup.load) {
        _loader = new ReportLoader(_setup.path, _setup.events, _setup.keys, this);
        connect(_loader, &ReportLoader::loaded, this, &ReportScreen::applyLoaded);
        connect(_loader, &ReportLoader::failed, this, &ReportScreen::applyFailure);
        _loader->start();
    }
    refresh();
}

ReportScreen::~ReportScreen()
{
    // A computation still running holds its own reference to the index and may outlive the screen;
    // disconnecting keeps its end from calling acceptViews.
    _viewWatcher.disconnect(this);
    if (_setup.stopAudio)
        _setup.stopAudio();
}

// Builds the rail on the left and, on the right, the toolbar, kind chips and a stack with one page
// per sort of content. The photo library is not among them: photoLibrary() adds it when first
// needed.
QWidget *ReportScreen::buildBody()
{
    auto *body = new QWidget(_pages);
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _rail = new CategoryRail;
    connect(_rail, &CategoryRail::chosen, this, &ReportScreen::setCat);
    row->addWidget(_rail);
    row->addWidget(new Divider(Qt::Vertical));
    auto *right = new QVBoxLayout;
    right->setSpacing(0);
    _toolbar = new ReportToolbar;
    connect(_toolbar, &ReportToolbar::searchEdited, this, &ReportScreen::setSearch);
    connect(_toolbar, &ReportToolbar::pickDate, this, &ReportScreen::pickDate);
    connect(_toolbar, &ReportToolbar::clearDates, this, &ReportScreen::clearDates);
    _kindBar = new KindBar;
    connect(_kindBar, &KindBar::kindChosen, this, &ReportScreen::setKind);
    _contents = new QStackedWidget(body);
    _cards = new CardList(_contents);
    _messagesEmpty = new QStackedWidget(_contents);
    // The order matters: refreshContent selects these by number, 0 for no result and 1 for an
    // empty category.
    _messagesEmpty->addWidget(noResultState(_messagesEmpty));
    _messagesEmpty->addWidget(emptyCategoryState(_messagesEmpty));
    _messages = new MessagesView(_messagesEmpty, _setup.clock ? *_setup.clock : systemClock(),
                                 _contents);
    connect(_messages, &MessagesView::openKeyRequested, this, &ReportScreen::openKey);
    connect(_messages->thread(), &ThreadView::captureRequested, this, &ReportScreen::captureThread);
    connect(_messages->thread(), &ThreadView::saveRequested, this,
            qOverload<const ThreadMessage &, const MediaItem &>(&ReportScreen::saveMedia));
    _noResult = noResultState(_contents);
    _emptyCategory = emptyCategoryState(_contents);
    _failure = new CategoryFailure(_contents);
    for (QWidget *w : {static_cast<QWidget *>(_cards), static_cast<QWidget *>(_messages),
                       static_cast<QWidget *>(_noResult), static_cast<QWidget *>(_emptyCategory),
                       static_cast<QWidget *>(_failure)})
        _contents->addWidget(w);
    right->addWidget(_toolbar);
    right->addWidget(_kindBar);
    right->addWidget(new Divider);
    right->addWidget(_contents, 1);
    row->addLayout(right, 1);
    return body;
}

QWidget *ReportScreen::content() const
{
    return _contents->currentWidget();
}

// Looks the key up in the conversations on screen, so a conversation that the filters removed
// counts as closed. Do not keep the pointer beyond the next acceptViews, which replaces that list.
const Convo *ReportScreen::openConversation() const
{
    if (!isMessageCategory(_state.cat))
        return nullptr;
    return lumaret::openConvo(_views.convos, _state.openKey);
}

void ReportScreen::applyLoaded(std::shared_ptr<const ReportIndex> index)
{
    _state.data = std::move(index);
    _state.error.reset();
    _state.kind = QStringLiteral("all");
    _state.cat = firstFilledCategory(_state.data->data());
    // Runs after the default category is chosen, because it may override it, and before
    // filtersChanged, so that the views are computed once with the final filters.
    applySnapshot();
    filtersChanged();
    const SnapshotSettings &s = _setup.snapshot ? *_setup.snapshot : SnapshotSettings::current();
    // Made at most once, so applying another index does not start a second automation.
    if (s.modeOn() && !_automation) {
        _automation = new ReportAutomation(
            this, s, _setup.endProcess ? _setup.endProcess : [](int status) { endProcess(status); });
        _automation->start();
        scheduleAssistantAutomation(s);
    }
}

// The kind and both dates are overwritten whenever the mode is on, even with unset dates;
// category, search and conversation change only if the settings give them.
void ReportScreen::applySnapshot()
{
    const SnapshotSettings &s = _setup.snapshot ? *_setup.snapshot : SnapshotSettings::current();
    if (!s.modeOn())
        return;
    _state.kind = s.snapshotKind;
    if (s.snapshotCat)
        _state.cat = *s.snapshotCat;
    _state.from = s.snapshotFrom;
    _state.to = s.snapshotTo;
    if (s.snapshotSearch)
        _state.search = *s.snapshotSearch;
    if (s.snapshotConvo) {
        _state.openKey.reset();
        // The views do not exist yet at this point, so the list is made here, with the category,
        // dates and search set above. The first title containing the text wins, case included;
        // without a match no key stays set.
        for (const Convo &c : makeConvos(*_state.data, _state.cat, _state.filters())) {
            if (c.title.contains(*s.snapshotConvo)) {
                _state.openKey = c.key;
                break;
            }
        }
    }
}

void ReportScreen::applyFailure(const QString &text)
{
    _state.error = text;
    // The view must exist before refresh(), which selects it whenever an error is set.
    if (!_errorView) {
        _errorView = new EmptyState(new GlyphIcon(Glyph::Error, 40, QColor(0xFFFF3B30)),
                                    l10n::tr().reportReadError(), cutErrorText(text), nullptr,
                                    _pages);
        _pages->addWidget(_errorView);
    }
    refresh();
}

// The dates are kept, so a period chosen in one category also applies to the next; showCategory
// clears them instead.
void ReportScreen::setCat(const QString &cat)
{
    _state.cat = cat;
    _state.kind = QStringLiteral("all");
    _state.search.clear();
    _state.openKey.reset();
    filtersChanged();
}

// The open key stays, so the conversation remains open while typing as long as the search still
// lists it.
void ReportScreen::setSearch(const QString &text)
{
    _state.search = text;
    filtersChanged();
}

void ReportScreen::setKind(const QString &kind)
{
    _state.kind = kind;
    _state.openKey.reset();
    filtersChanged();
}

void ReportScreen::setDate(bool isFrom, const std::optional<QDateTime> &value)
{
    (isFrom ? _state.from : _state.to) = value;
    filtersChanged();
}

void ReportScreen::clearDates()
{
    _state.from.reset();
    _state.to.reset();
    filtersChanged();
}

// Opening a conversation changes no filter, so no views are requested; refresh() reaches
// showMessages and passes the new key on.
void ReportScreen::openKey(const QString &key)
{
    _state.openKey = key;
    refresh();
}

void ReportScreen::pickDate(bool isFrom)
{
    const std::optional<QDateTime> &bound = isFrom ? _state.from : _state.to;
    const QDate initial = bound ? bound->date() : QDate::currentDate();
    // The answer comes through a callback that may run after the screen is gone, hence the guarded
    // pointer.
    QPointer<ReportScreen> alive(this);
    openDatePicker(this, initial, [alive, isFrom](QDate day) {
        if (alive)
            alive->setDate(isFrom, QDateTime(day, QTime(0, 0)));
    });
}

// The key is set first because the request made inside showCategory captures it to prepare the
// thread. showCategory leaves the key alone, unlike setCat.
void ReportScreen::showConversation(const QString &cat, const QString &key)
{
    _state.openKey = key;
    showCategory(cat);
}

// Search, dates and kind are all dropped, so that no leftover filter hides what the caller wants
// to show.
void ReportScreen::showCategory(const QString &cat)
{
    if (!kCategoryKeys.contains(cat))
        return;
    _state.cat = cat;
    _state.search.clear();
    _state.from.reset();
    _state.to.reset();
    _state.kind = QStringLiteral("all");
    filtersChanged();
}

void ReportScreen::setCaptureWindow(const std::optional<CaptureWindow> &window)
{
    _captureWindow = window;
    refresh();
}

void ReportScreen::filtersChanged()
{
    if (!_state.data) {
        refresh();
        return;
    }
    // Only the category and dates go into the key, so typing or choosing a chip reuses the counts
    // instead of walking the messages again.
    ReportFilters countsKey{_state.cat, QString(), _state.from, _state.to, QString()};
    if (_kindCountsKey != countsKey) {
        _kindCounts = lumaret::kindCounts(*_state.data, _state.filters());
        _kindCountsKey = countsKey;
    }
    // A request answered at once has already refreshed, and the call below then finds the
    // generation shown and does not rebuild. With a worker running, that call updates the toolbar,
    // rail and chips immediately while the old content stays until the result arrives.
    requestViews();
    refresh();
}

// Compares the filters with those of the views on screen, then computes small categories here and
// large ones on a worker. The open key is not compared: it changes what is open, not what is
// listed.
void ReportScreen::requestViews()
{
    const ReportFilters f = _state.filters();
    if (_views.generation != 0 && _views.filters == f) {
        // Back to the filters on screen: any newer request still running is stale now.
        if (_pendingGeneration) {
            // Say generation 4 is on screen and 5 is running. The counter goes to 6 and the views
            // on screen are renumbered 6, so the result of 5 is dropped on arrival and refresh()
            // sees nothing to rebuild.
            _pendingGeneration = 0;
            ++_generation;
            _views.generation = _generation;
            _shownGeneration = _generation;
        }
        return;
    }
    const quint64 generation = ++_generation;
    // Captures copies and a shared reference to the index, never the screen, since it may run on a
    // worker that outlives it. The open key is the one at request time; if another is opened
    // meanwhile, openThread finds that the prepared thread does not match and builds its own.
    auto compute = [index = _state.data, f, generation, openKey = _state.openKey] {
        ReportViews v{f, {}, {}, {}, generation, std::nullopt};
        if (isMessageCategory(f.cat)) {
            v.convos = makeConvos(*index, f.cat, f);
            v.entries = reportConvoEntries(*index, f.cat, v.convos);
            // A thread of a hundred thousand messages takes the UI thread a noticeable moment
            // to make: made here, it arrives with the list.
            if (const Convo *open = lumaret::openConvo(v.convos, openKey))
                v.opening = OpenThread{index, f.cat, *open, reportThreadConvo(*index, f.cat, *open)};
        } else {
            v.rows = filterRows(*index, f);
        }
        return v;
    };
    // The limit is compared with the category's full count, not the filtered one, because the full
    // count is what has to be walked. A category of exactly kSyncRows is still done here.
    if (_state.data->count(f.cat) <= kSyncRows) {
        _pendingGeneration = 0;
        acceptViews(compute());
        return;
    }
    _pendingGeneration = generation;
    // Replacing the future does not stop an earlier computation; it runs to its end and its result
    // is never fetched.
    _viewWatcher.setFuture(runInWorker(compute));
}

void ReportScreen::acceptViews(ReportViews views)
{
    if (views.generation != _generation)
        return;  // filters changed since this request
    _pendingGeneration = 0;
    _views = std::move(views);
    refresh();
}

bool ReportScreen::hasExportRows() const
{
    if (!isMessageCategory(_state.cat))
        return !_views.rows.isEmpty();
    // A conversation is listed only when the filters keep one of its messages (its title or key
    // matching the search keeps them all), so its thread is never empty: no need to walk it.
    return openConversation() != nullptr;
}

// Brings every widget in line with _state and _views. It computes no views, so it may be called
// after any change, however small. Before the data is loaded it stops after the page and the
// header, since the rest reads the index.
void ReportScreen::refresh()
{
    const bool loaded = _state.data != nullptr;
    // An error wins over loaded data, and the header hides its actions by the same rule.
    _pages->setCurrentWidget(_state.error ? static_cast<QWidget *>(_errorView.data())
                             : loaded     ? _body
                                          : _loading);
    const bool messaging = isMessageCategory(_state.cat);
    HeaderState header;
    header.loaded = loaded && !_state.error;
    header.messaging = messaging;
    if (loaded) {
        header.subtitle = backupSubtitle(_state.data->data().device);
        header.assistantEnabled = openConversation() != nullptr;
        header.exportEnabled = hasExportRows();
        // Media export needs only a listed conversation, since it can cover them all; the
        // assistant needs an open one.
        header.mediaEnabled = !_views.convos.isEmpty();
    }
    _header->setState(header);
    if (!loaded)
        return;
    QList<qint64> counts;
    for (const QString &cat : kCategoryKeys)
        counts << _state.data->count(cat);
    _rail->setState(counts, _state.cat, width() < kCompactBodyWidth,
                    _state.data->data().errors.keys());
    const AppLocalizations &t = l10n::tr();
    _toolbar->setState({_state.cat, _state.search, _state.from, _state.to,
                        messaging ? t.reportConversationCount(int(_views.convos.size()))
                                  : t.reportItemCount(int(_views.rows.size()))});
    _kindBar->setVisible(messaging);
    if (messaging) {
        QList<QPair<QString, qint64>> chips;
        for (const QString &kind : kMessageKinds) {
            const qint64 n = _kindCounts.value(kind);
            // "all" keeps its chip even at zero, the others need at least one message: counts of
            // 12 for "all", 12 for "text" and 0 for "image" give two chips.
            if (kind == u"all" || n >= 1)
                chips.append({kind, n});
        }
        _kindBar->setLabelledChips(kindChipLabels(chips), _state.kind);
    }
    if (_shownGeneration != _views.generation) {
        // Recorded before the rebuild, so a refresh entered from within it does not start another.
        // When the generation is unchanged, only the message view gets new input, which covers a
        // new open key or capture window.
        _shownGeneration = _views.generation;
        refreshContent();
        Q_EMIT viewsShown();
    } else if (messaging) {
        showMessages();
    }
}

// Picks the page for the views just accepted. The filters come from _views, not _state, so that
// rows and category belong together even if the user has moved on.
void ReportScreen::refreshContent()
{
    const ReportFilters &f = _views.filters;
    // A reader that failed left its category empty: say so rather than show it as empty.
    const QString failure = _state.data->data().errors.value(f.cat);
    // If the reader failed but still delivered some rows, the count is not zero and those rows are
    // shown as usual.
    if (!failure.isEmpty() && _state.data->count(f.cat) == 0) {
        // The hidden card list is emptied so that it does not hold on to the rows of the previous
        // category.
        _cards->setRows(_state.data, f.cat, {});
        _failure->setError(failure, _state.data->data().errorCauses.value(f.cat));
        _contents->setCurrentWidget(_failure);
        return;
    }
    if (f.cat == u"photos") {
        // The photo library shows its own empty state, with its filters still at hand.
        // The library shares the index's photo list, which keeps the index alive.
        photoLibrary()->setRows(std::shared_ptr<const QList<PhotoRow>>(_state.data, &_state.data->data().photos),
                                _views.rows);
        _contents->setCurrentWidget(_photos);
        return;
    }
    // The kind is not counted as a filter here, so a list with no search and no dates that comes
    // out empty shows the empty-category page.
    const bool filtered = !f.search.isEmpty() || f.from || f.to;
    if (isMessageCategory(f.cat)) {
        _cards->setRows(_state.data, f.cat, {});
        _messagesEmpty->setCurrentIndex(filtered ? 0 : 1);
        // The view gets its input before it becomes the current page, so it does not appear with
        // the previous conversations.
        showMessages();
        _contents->setCurrentWidget(_messages);
        return;
    }
    _cards->setRows(_state.data, f.cat, _views.rows);
    _contents->setCurrentWidget(_views.rows.isEmpty() ? (filtered ? _noResult : _emptyCategory)
                                                      : static_cast<QWidget *>(_cards));
}

void ReportScreen::showMessages()
{
    MessagesInput input{_views.filters.cat, _views.filters.search, _views.entries, {},
                        _captureWindow};
    // When the key matches no listed conversation, input.open stays unset and the view gets the
    // list without a thread.
    if (const Convo *open = lumaret::openConvo(_views.convos, _state.openKey))
        input.open = openThread(*open);
    _messages->setInput(input);
}

// Keeps one thread ready, so that repeated refreshes do not convert its messages again. It is
// reused only for the same index, category and an equal Convo; comparing the key alone would miss
// a conversation whose content changed with the filters. The reference points into _openThread and
// holds until a call for another conversation.
const ThreadConvo &ReportScreen::openThread(const Convo &convo)
{
    OpenThread &o = _openThread;
    const auto current = [this, &convo](const OpenThread &t) {
        return t.index == _state.data && t.cat == _views.filters.cat && t.convo == convo;
    };
    if (current(o))
        return o.thread;
    // The old thread is moved out before being overwritten, since otherwise its messages could be
    // freed right here on the UI thread. Both branches below give o.thread a new value.
    releaseLater(std::move(o.thread));
    // A thread prepared by the worker is taken only if it passes the same test. It is moved out
    // and _views.opening left empty, so it serves once; reopening that conversation later builds
    // it again.
    if (_views.opening && current(*_views.opening)) {
        o = *std::exchange(_views.opening, std::nullopt);
    } else {
        o.index = _state.data;
        o.cat = _views.filters.cat;
        o.convo = convo;
        o.thread = reportThreadConvo(*_state.data, o.cat, convo);
    }
    return o.thread;
}

void ReportScreen::releaseLater(ThreadConvo thread)
{
    // Nothing to free, as on the first conversation opened, so no timer or worker is spent on it.
    if (thread.messages.isEmpty())
        return;
    // The thread view and its model let go of their copies in this turn; the last one then goes
    // on a worker, where freeing the messages of a long thread holds up no frame.
    QTimer::singleShot(0, this, [thread = std::move(thread)]() mutable {
        runInBackground([dropped = std::move(thread)] { Q_UNUSED(dropped); });
    });
}

// Created the first time photos are shown and kept from then on. The snapshot view and map address
// are read at that moment, so a later change of preference does not reach an existing library.
PhotoLibrary *ReportScreen::photoLibrary()
{
    if (!_photos) {
        const DesktopServices desktop = _setup.desktop.value_or(DesktopServices::real());
        const SnapshotSettings &s = _setup.snapshot ? *_setup.snapshot : SnapshotSettings::current();
        PhotoLibrary::Setup setup;
        setup.deviceName = _setup.deviceName;
        setup.dialogs = desktop.dialogs;
        setup.urls = desktop.urls;
        setup.snapshotView = s.snapshotView;
        // The map service is a setting; only a web address replaces the default.
        const QUrl map(SettingsPreferences().value(QString::fromLatin1(kMapServicePreference)).toString());
        if (map.isValid() && (map.scheme() == u"https" || map.scheme() == u"http"))
            setup.mapService = map;
        _photos = new PhotoLibrary(setup, _contents);
        _contents->addWidget(_photos);
    }
    return _photos;
}

void ReportScreen::resizeEvent(QResizeEvent *event)
{
    ThemedWidget::resizeEvent(event);
    // Only crossing the limit matters, because the rail's compact form is what depends on the
    // width; other resizes skip the refresh. Before the data arrives the rail has no state to
    // update.
    if (_state.data && (event->size().width() < kCompactBodyWidth) !=
                           (event->oldSize().width() < kCompactBodyWidth))
        refresh();
}

}  // namespace lumaret
