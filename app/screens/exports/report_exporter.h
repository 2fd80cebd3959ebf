#pragma once

#include "screens/exports/report_export.h"
#include "screens/exports/table_export_run.h"
#include "widgets/photo_library/photo_export.h"
#include "widgets/ui/desktop_services.h"

#include <QImage>
#include <QObject>
#include <QPointer>

class QWidget;

namespace lumaret {

class ModalRoute;

// How hard PNG compresses. Fast (zlib's fastest level) takes about half the time for files
// about a fifth larger: for captures of the thread, which a dossier decodes again at once.
enum class PngCompression { Default, Fast };

// The image encoded as PNG (an image without alpha channel as RGB, smaller and faster). Throws
// FileSystemError when it cannot be encoded. Any thread.
QByteArray pngBytes(const QImage &image, PngCompression compression = PngCompression::Default);

// The report's file exports: the table as CSV or PDF, and the attachments of conversations into a
// new folder. Each asks its dialog first (cancelling ends it silently), writes off the UI thread
// and names the result in a snack bar of the window of `over`. The table and the folder exports
// show their progress with a Stop button; a stopped table export leaves no file. Results that
// arrive after the exporter is gone are dropped. UI thread only.
class ReportExporter final : public QObject {
    Q_OBJECT
public:
    // over: the report screen, which owns the exporter; desktop: its dialogs and URL opener.
    ReportExporter(QWidget *over, DesktopServices desktop);

    // The table of source as CSV or PDF (titled reportPdfTitle of source.title and the count of
    // rows); name: the base of the suggested file name (without extension). Does nothing while
    // another table export runs.
    void exportTable(TableFormat format, const TableExportSource &source, const QString &name);
    // Copies items into a new folder named folderName (numbered from 2 when taken) inside the
    // chosen one; no items: says there is nothing to export.
    void exportMedia(const QList<PhotoExportItem> &items, const QString &folderName);

    // Copies one backup file where the save dialog says, dated when a date is given.
    void saveMedia(const QString &path, const QString &suggestedName,
                   const std::optional<QDateTime> &date);
    // Saves a rendered image as PNG where the save dialog says (".png" added when missing).
    void saveCapture(const QImage &image, const QString &suggestedName);

    // The media run in progress, or nullptr.
    PhotoExportRun *mediaRun() const { return _run; }
    // The table export in progress, or nullptr.
    TableExportRun *tableRun() const { return _tableRun; }

private:
    void writeThen(std::function<void()> write, std::function<void()> done);
    // Opens run's progress dialog; when the run finishes, closes it, calls ended and lets the
    // run go. Returns the dialog (null without a dialog host).
    QPointer<ModalRoute> follow(ExportRun *run, const QString &title,
                                std::function<QString(int, int)> counter,
                                std::function<void()> ended);
    void startTable(TableFormat format, const TableExportSource &source, const QString &path);
    void tableSummary();
    void startMedia(const QList<PhotoExportItem> &items, const QString &root);
    void mediaSummary();
    void showFailure(const std::exception_ptr &failure);
    // A snack bar that stays, with an action that shows path in the file manager.
    void showSaved(const QString &text, const QString &path);

    QWidget *_over;
    DesktopServices _desktop;
    QPointer<PhotoExportRun> _run;
    QPointer<TableExportRun> _tableRun;
};

}  // namespace lumaret
