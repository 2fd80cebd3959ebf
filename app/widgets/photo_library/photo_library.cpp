/*
 * Runs the photo library's screen from a shared photo list and row indexes into it. Changes of
 * rows, filter or selection mode end in refresh(), which derives the shown rows, chips, buttons,
 * notice and grid from the stored state, so those handlers only change fields first. Clicks on the
 * grid come back through tileClicked(), which opens the viewer or toggles a selection. Exports
 * pass through exportRows(), which drops rows without a file and then goes to the save dialog or
 * the folder dialog. A folder export lives in _run until it is deleted, and while it is set no
 * second folder export can begin.
 */
#include "photo_library.h"

#include "l10n/app_localizations.h"
#include "widgets/overlays/export_progress.h"
#include "widgets/ui/kind_bar.h"
#include "services/backup/backup_crypto.h"
#include "services/base/file_names.h"
#include "services/base/worker.h"
#include "widgets/overlays/modal_host.h"
#include "widgets/overlays/snack_bar_host.h"
#include "widgets/photo_library/photo_export.h"
#include "widgets/photo_library/photo_grid.h"
#include "widgets/photo_library/photo_viewer.h"
#include "widgets/ui/button_glyph.h"
#include "widgets/ui/desktop_services.h"
#include "widgets/ui/failure_text.h"
#include "widgets/ui/flow_layout.h"
#include "widgets/ui/formatters.h"
#include "widgets/ui/ui_controls.h"
#include "widgets/ui/ui_panels.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>

namespace lumaret {

namespace {

// Stands in for the list before the first setRows(). It has static lifetime because all() returns
// a reference and refresh() hands its address to the grid, which a temporary list could not
// survive.
const QList<PhotoRow> kNoPhotos;

// These strings link the chips to the filters: refresh() labels the chips with them and the
// kindChosen handler compares against them, so a new filter needs its key in both places.
QString filterKey(PhotoFilter filter)
{
    switch (filter) {
    case PhotoFilter::All: return QStringLiteral("all");
    case PhotoFilter::Photo: return QStringLiteral("photo");
    case PhotoFilter::Video: return QStringLiteral("video");
    case PhotoFilter::Fav: return QStringLiteral("fav");
    }
    return {};
}

QPushButton *toolbarButton(const QString &text, ButtonKind kind, Glyph glyph)
{
    QPushButton *button = makeButton(text, kind);
    ButtonGlyph::install(button, glyph);
    return button;
}

}  // namespace

// The order matters: buildToolbar() creates the chips and buttons that the flow row then takes in,
// and refresh() comes last because it uses the notice slot, the grid, the empty label and the
// stack, whose pointers have no value before this.
PhotoLibrary::PhotoLibrary(Setup setup, QWidget *parent)
    : ThemedWidget(parent), _setup(std::move(setup))
{
    setObjectName(QStringLiteral("photoLibrary"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(6);
    buildToolbar();
    // A wrapping row: in a long language the actions go on below the chips instead of being cut.
    auto *toolbar = new QWidget;
    auto *flow = new FlowLayout(toolbar, 6);
    flow->setContentsMargins(16, 0, 16, 6);
    flow->addWidget(_chips);
    for (QPushButton *b : {_selectAll, _exportSelected, _cancel, _select, _export})
        flow->addWidget(b);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    toolbar->setSizePolicy(policy);
    column->addWidget(toolbar);
    // A fixed place between toolbar and grid: refresh() deletes and recreates the notice, and the
    // slot keeps its position in the column.
    _noticeSlot = new QWidget;
    auto *noticeRow = new QVBoxLayout(_noticeSlot);
    noticeRow->setContentsMargins(16, 0, 16, 0);
    column->addWidget(_noticeSlot);
    _body = new QStackedLayout;
    _grid = new PhotoGrid;
    connect(_grid, &PhotoGrid::tileClicked, this, &PhotoLibrary::tileClicked);
    _empty = makeLabel(l10n::tr().photosEmpty(), uiFont(14));
    _empty->setAlignment(Qt::AlignCenter);
    _body->addWidget(_grid);
    _body->addWidget(_empty);
    column->addLayout(_body, 1);
    refresh();
}

PhotoLibrary::~PhotoLibrary() = default;

void PhotoLibrary::buildToolbar()
{
    const AppLocalizations &t = l10n::tr();
    _chips = new KindBar(KindBar::Arrangement::Wrap);
    // Turns the chosen key back into a filter by trying each one; a key that matches none changes
    // nothing.
    connect(_chips, &KindBar::kindChosen, this, [this](const QString &key) {
        for (PhotoFilter f : {PhotoFilter::All, PhotoFilter::Photo, PhotoFilter::Video, PhotoFilter::Fav}) {
            if (filterKey(f) == key)
                setFilter(f);
        }
    });
    _selectAll = makeButton(t.photosSelectAll(), ButtonKind::Text);
    _exportSelected = toolbarButton(t.photosExportSelected(0), ButtonKind::Filled, Glyph::Download);
    _cancel = makeButton(t.photosCancelSelection(), ButtonKind::Text);
    _select = toolbarButton(t.photosSelect(), ButtonKind::Outlined, Glyph::Check);
    _export = toolbarButton(t.photosExportAll(), ButtonKind::Outlined, Glyph::Download);
    // Replaces the selection instead of adding to it, so rows picked under another filter and not
    // shown now are dropped. Rows without a file are left out, as in tileClicked().
    connect(_selectAll, &QPushButton::clicked, this, [this] {
        _selected.clear();
        for (qint32 row : std::as_const(_shown)) {
            if (photoPresent(all()[row]))
                _selected.insert(row);
        }
        refresh();
    });
    connect(_exportSelected, &QPushButton::clicked, this, [this] {
        QList<qint32> rows(_selected.cbegin(), _selected.cend());
        // A QSet has no fixed order. Sorting by index makes the export order repeatable, and with
        // it which of several equal file names gets a number.
        std::sort(rows.begin(), rows.end());
        exportRows(rows);
    });
    connect(_cancel, &QPushButton::clicked, this, [this] { setSelecting(false); });
    connect(_select, &QPushButton::clicked, this, [this] { setSelecting(true); });
    connect(_export, &QPushButton::clicked, this, [this] { exportRows(_shown); });
}

const QList<PhotoRow> &PhotoLibrary::all() const
{
    return _photos ? *_photos : kNoPhotos;
}

// Replacing _photos may free the old list while the grid still points into it, so refresh() must
// follow at once to give the grid the new address.
void PhotoLibrary::setRows(std::shared_ptr<const QList<PhotoRow>> photos, QList<qint32> rows)
{
    _photos = std::move(photos);
    _rows = std::move(rows);
    refresh();
    if (_setup.snapshotView && !_viewOpened) {
        // Set before the range check, so an index outside the first rows uses up the one chance
        // and later rows do not open the viewer.
        _viewOpened = true;
        const int n = *_setup.snapshotView;
        if (n >= 0 && n < _rows.size()) {
            // Opening waits for the event loop, so the caller of setRows() finishes before a
            // viewer appears.
            QTimer::singleShot(0, this, [this, n] { open(_rows, n); });
        }
    }
}

// The selection is left alone: rows selected under another filter stay selected, count on the
// button and are exported even while hidden.
void PhotoLibrary::setFilter(PhotoFilter filter)
{
    _filter = filter;
    refresh();
}

// Clears the selection both on entering and on leaving, so each selection starts empty.
void PhotoLibrary::setSelecting(bool on)
{
    _selecting = on;
    _selected.clear();
    refresh();
}

void PhotoLibrary::refresh()
{
    const AppLocalizations &t = l10n::tr();
    const QList<PhotoRow> &photos = all();
    _shown = filteredPhotos(photos, _rows, _filter);
    // Counted over _rows, not _shown, so the numbers on the chips stay the same whichever filter
    // is active.
    const PhotoCounts counts = countPhotos(photos, _rows);
    _chips->setLabelledChips({{QStringLiteral("all"), t.photosFilterAll(counts.all)},
                              {QStringLiteral("photo"), t.photosFilterPhotos(counts.photos())},
                              {QStringLiteral("video"), t.photosFilterVideos(counts.videos)},
                              {QStringLiteral("fav"), t.photosFilterFavorites()}},
                             filterKey(_filter));
    qsizetype missing = 0;
    for (qint32 row : std::as_const(_shown))
        missing += photoPresent(photos[row]) ? 0 : 1;
    // False for an empty list too (0 < 0), which disables the export button. With 5 shown and 4
    // missing it is true; with 5 missing it is false.
    const bool anyPresent = missing < _shown.size();
    for (QPushButton *b : {_selectAll, _exportSelected, _cancel})
        b->setVisible(_selecting);
    for (QPushButton *b : {_select, _export})
        b->setVisible(!_selecting);
    _exportSelected->setText(t.photosExportSelected(_selected.size()));
    _exportSelected->setEnabled(!_selected.isEmpty());
    _select->setEnabled(!_shown.isEmpty());
    _export->setText(_filter == PhotoFilter::All ? t.photosExportAll() : t.photosExportShown(_shown.size()));
    _export->setEnabled(anyPresent);

    // Deleting the widget also takes it out of the slot's layout. A pointer got from
    // missingNotice() is therefore good only until the next refresh.
    delete _notice;
    _notice = nullptr;
    if (missing > 0) {
        _notice = new Notice(Glyph::Cloud, t.photosMissingNotice(missing), false);
        _noticeSlot->layout()->addWidget(_notice);
    }
    _noticeSlot->setVisible(missing > 0);
    // The grid keeps the address of the list, not a copy; _photos or kNoPhotos keeps it valid
    // until the next call.
    _grid->setContent(&photos, photoMonths(photos, _shown));
    _grid->setSelection(_selecting, _selected);
    _body->setCurrentWidget(_shown.isEmpty() ? static_cast<QWidget *>(_empty) : _grid);
    setLabelColor(_empty, colors().textSecondary);
}

// Outside selection mode the viewer gets the whole shown list and the clicked row's position in
// it. In selection mode the click toggles the row, and only the button and the grid's marks are
// updated, because the shown rows, counts and notice do not depend on the selection.
void PhotoLibrary::tileClicked(qint32 row)
{
    if (!_selecting) {
        open(_shown, int(_shown.indexOf(row)));
        return;
    }
    if (!photoPresent(all()[row]))
        return;
    // remove() returns false when the row was not selected, and only then is it inserted.
    if (!_selected.remove(row))
        _selected.insert(row);
    _exportSelected->setText(l10n::tr().photosExportSelected(_selected.size()));
    _exportSelected->setEnabled(!_selected.isEmpty());
    _grid->setSelection(_selecting, _selected);
}

PhotoViewer *PhotoLibrary::open(const QList<qint32> &items, int index)
{
    PhotoViewer::Setup setup;
    setup.all = &all();
    setup.items = items;
    setup.index = index;
    setup.urls = _setup.urls;
    setup.mapService = _setup.mapService;
    // The viewer's export callback may be called after the library is gone; the guarded pointer
    // turns it into a no-op then.
    QPointer<PhotoLibrary> self(this);
    setup.onExport = [self](qint32 row) {
        if (self)
            self->exportRows({row}, true);
    };
    return openPhotoViewer(this, std::move(setup));
}

// Rows without a file are filtered out first, and if none is left a message takes the place of a
// dialog. For 10 rows of which 7 have a file, present holds 7 and absent is 3, which is carried
// through the folder dialog to the summary. The single path returns before the check of _run, so
// one item can be saved during a folder export.
void PhotoLibrary::exportRows(const QList<qint32> &rows, bool single)
{
    QList<qint32> present;
    for (qint32 row : rows) {
        if (photoPresent(all()[row]))
            present.append(row);
    }
    SnackBarHost *bars = SnackBarHost::of(this);
    if (present.isEmpty()) {
        if (bars)
            bars->show(l10n::tr().photosNoneInBackup());
        return;
    }
    if (single) {
        exportOne(present.first());
        return;
    }
    if (!_setup.dialogs || _run)
        return;
    const qsizetype absent = rows.size() - present.size();
    QPointer<PhotoLibrary> self(this);
    _setup.dialogs->chooseFolder(this, l10n::tr().photosExportHere(), QString(),
                                 [self, present, absent](const QString &folder) {
                                     // The answer may come after the library is destroyed, and an
                                     // empty folder means nothing was chosen.
                                     if (self && !folder.isEmpty())
                                         self->exportToFolder(present, absent, folder);
                                 });
}

void PhotoLibrary::exportOne(qint32 row)
{
    if (!_setup.dialogs)
        return;
    // A copy of the row, not a reference, because the dialog's answer may come after setRows() has
    // replaced the list.
    const PhotoRow photo = all()[row];
    SaveRequest request;
    request.title = l10n::tr().photosSave();
    request.suggestedName = exportFileName(photo.filename, QStringLiteral("photo"));
    request.confirmText = l10n::tr().photosSave();
    QPointer<SnackBarHost> bars = SnackBarHost::of(this);
    const QPointer<QWidget> over = window();
    UrlOpener *urls = _setup.urls;
    _setup.dialogs->chooseSaveFile(this, request, [photo, bars, over, urls](const QString &chosen) {
        if (chosen.isEmpty())
            return;
        const QString target = exportTarget(chosen, QStringLiteral("photo"));
        // The callbacks hold values and guarded pointers but never the library itself, so a copy
        // under way still reports if the library goes first. The application object as context
        // brings the continuation to the UI thread, where the snack bar may be touched.
        copyBackupFile(photo.path, target, photoDate(photo))
            .then(QCoreApplication::instance(), [bars, over, urls, target](QFuture<void> done) {
                if (!bars)
                    return;
                // The save may come from the full-window viewer: its answer shows above it.
                SnackBarRequest request;
                request.overDialogs = true;
                try {
                    // Rethrows a failure of the copy, so the success text is set only when the
                    // copy went through.
                    done.waitForFinished();
                    request.text = l10n::tr().photosSaved(QFileInfo(target).fileName());
                    request.action = SnackAction{l10n::tr().photosShowFolder(), [urls, over, target] {
                                                     if (over)
                                                         revealInFileManager(urls, over, target);
                                                 }};
                    // One file saved is a passing confirmation: it goes after the usual time.
                    request.timed = true;
                } catch (...) {
                    // Nothing was saved: say why rather than stay silent.
                    request.text = failureText(std::current_exception());
                }
                bars->show(request);
            });
    });
}

void PhotoLibrary::exportToFolder(const QList<qint32> &present, qsizetype absent,
                                  const QString &folder)
{
    const QString root =
        freePhotoExportFolder(folder, photoExportFolderName(_setup.deviceName));
    // One name taker for the whole run, so items with the same file name do not overwrite each
    // other in the single folder.
    PhotoExportNames names;
    QList<PhotoExportItem> items;
    for (qint32 row : present) {
        const PhotoRow &photo = all()[row];
        items.append({photo.path, names.take(photo.filename), photoDate(photo)});
    }
    _run = new PhotoExportRun(root, items, this);
    const AppLocalizations &t = l10n::tr();
    QPointer<ModalRoute> dialog =
        openExportProgress(this, _run,
                           {t.photosExportTitle(),
                            [](int done, int total) {
                                return l10n::tr().photosExportCounter(done, total);
                            },
                            t.photosStop()});
    // Connected before start(), so that even a very early finish is seen. The summary reads the
    // run's counts and folder, so it comes before the deletion, which is deferred because the run
    // is still emitting this signal.
    connect(_run, &PhotoExportRun::finished, this, [this, dialog, absent] {
        if (dialog)
            dialog->close();
        showSummary(absent);
        _run->deleteLater();
        setSelecting(false);
    });
    // When starting throws, the progress dialog is closed and the reason shown. The selection
    // stays as it was, unlike after a finished run, so the user can try again.
    try {
        _run->start();
    } catch (...) {
        if (dialog)
            dialog->close();
        if (SnackBarHost *bars = SnackBarHost::of(this))
            bars->show(failureText(std::current_exception()));
        _run->deleteLater();
    }
}

// Needs _run to be alive still. Parts with a count of zero are left out, except the number copied,
// which is always told.
void PhotoLibrary::showSummary(qsizetype absent)
{
    const AppLocalizations &t = l10n::tr();
    QStringList parts{t.photosExportDone(_run->copied())};
    if (absent > 0)
        parts << t.photosExportAbsent(absent);
    if (_run->failed() > 0)
        parts << t.photosExportFailed(_run->failed());
    SnackBarHost *bars = SnackBarHost::of(this);
    if (!bars)
        return;
    SnackBarRequest request;
    request.text = parts.join(QStringLiteral(" · "));
    // The folder is captured by value because the run is deleted soon after, while the action can
    // be pressed later.
    request.action = SnackAction{t.photosShowFolder(), [urls = _setup.urls, root = _run->root()] {
                                     if (urls)
                                         urls->open(QUrl::fromLocalFile(root));
                                 }};
    bars->show(request);
}

}  // namespace lumaret
