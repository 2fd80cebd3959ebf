#pragma once

#include "widgets/photo_library/photo_export.h"
#include "widgets/photo_library/photo_rules.h"
#include "widgets/ui/ui_base.h"

#include <QPointer>
#include <QSet>
#include <QUrl>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace lumaret {

class FileDialogs;
class KindBar;
class Notice;
class PhotoGrid;
class PhotoViewer;
class UrlOpener;

// The report's photo library: a toolbar (filter chips, selection, export), a notice counting the
// items that are not in the backup, and the grid of the shown items by month. A click opens the
// viewer, or selects in selection mode. Exports copy one item through the save dialog, or many
// into a new folder chosen in the folder dialog, with a progress dialog that can stop the run and
// a summary with a way to show the folder. The filter and the selection outlive new rows from the
// report (other dates or search). UI thread only.
class PhotoLibrary final : public ThemedWidget {
    Q_OBJECT
public:
    struct Setup {
        QString deviceName;
        FileDialogs *dialogs = nullptr;
        UrlOpener *urls = nullptr;
        QUrl mapService = QUrl(QString::fromLatin1(kDefaultMapService));
        // ZQ_VIEW: the viewer opens on this row of the report after the first rows arrive.
        std::optional<int> snapshotView;
    };

    explicit PhotoLibrary(Setup setup, QWidget *parent = nullptr);
    ~PhotoLibrary() override;

    // The backup's photos (kept alive as long as they are shown; the report hands its own list
    // in) and the rows to show (indexes into them), already limited by the report's dates and
    // search and sorted newest first.
    void setRows(std::shared_ptr<const QList<PhotoRow>> photos, QList<qint32> rows);

    PhotoFilter filter() const { return _filter; }
    void setFilter(PhotoFilter filter);
    bool selecting() const { return _selecting; }
    const QSet<qint32> &selected() const { return _selected; }
    QList<qint32> shown() const { return _shown; }

    // Opens the viewer on items[index].
    PhotoViewer *open(const QList<qint32> &items, int index);
    // Exports rows: with single, the first present one through the save dialog; otherwise all
    // present ones into a new folder.
    void exportRows(const QList<qint32> &rows, bool single = false);

    KindBar *chips() const { return _chips; }
    PhotoGrid *grid() const { return _grid; }
    Notice *missingNotice() const { return _notice; }
    QPushButton *selectButton() const { return _select; }
    QPushButton *exportButton() const { return _export; }
    QPushButton *selectAllButton() const { return _selectAll; }
    QPushButton *exportSelectedButton() const { return _exportSelected; }
    QPushButton *cancelButton() const { return _cancel; }
    QLabel *emptyLabel() const { return _empty; }
    PhotoExportRun *exportRun() const { return _run; }

private:
    void buildToolbar();
    void refresh();
    void tileClicked(qint32 row);
    void setSelecting(bool on);
    void exportOne(qint32 row);
    void exportToFolder(const QList<qint32> &present, qsizetype absent, const QString &folder);
    void showSummary(qsizetype absent);
    const QList<PhotoRow> &all() const;

    Setup _setup;
    std::shared_ptr<const QList<PhotoRow>> _photos;
    QList<qint32> _rows;
    QList<qint32> _shown;
    PhotoFilter _filter = PhotoFilter::All;
    bool _selecting = false;
    QSet<qint32> _selected;
    bool _viewOpened = false;

    KindBar *_chips;
    QPushButton *_select;
    QPushButton *_export;
    QPushButton *_selectAll;
    QPushButton *_exportSelected;
    QPushButton *_cancel;
    Notice *_notice = nullptr;
    QWidget *_noticeSlot;
    QStackedLayout *_body;
    PhotoGrid *_grid;
    QLabel *_empty;
    QPointer<PhotoExportRun> _run;
};

}  // namespace lumaret
