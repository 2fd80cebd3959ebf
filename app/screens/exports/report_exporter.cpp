/*
 * Turns the report screen's export requests into saved files. An export method opens a dialog with
 * a callback, which checks that the exporter still lives and that something was chosen before
 * writing starts. A single capture or attachment is written through a future whose result comes
 * back here, while a table or a folder of attachments gets an ExportRun that follow() ties to a
 * progress dialog. _tableRun and _run hold the current run of each sort, refuse a second one while
 * set, and are emptied once the summary has read the run. Results and failures end in a snack bar
 * when the window has a host for one.
 */
#include "report_exporter.h"

#include "l10n/app_localizations.h"
#include "widgets/overlays/export_progress.h"
#include "widgets/pdf/table_pdf.h"
#include "services/base/atomic_file.h"
#include "services/base/file_names.h"
#include "services/base/fs_error.h"
#include "services/base/worker.h"
#include "widgets/overlays/modal_host.h"
#include "widgets/overlays/snack_bar_host.h"
#include "widgets/photo_library/photo_rules.h"
#include "widgets/ui/failure_text.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPointer>
#include <QFileInfo>
#include <QWidget>

namespace lumaret {

QByteArray pngBytes(const QImage &image, PngCompression compression)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // Qt maps a quality of 80 to zlib's level 1.
    if (compression == PngCompression::Fast)
        writer.setQuality(80);
    // An encoder that reports success but produced no bytes counts as a failure too, so no caller
    // goes on to save an empty file. The error carries no path because the image is still only in
    // memory.
    if (!writer.write(image) || bytes.isEmpty())
        throw FileSystemError(QStringLiteral("image impossible à encoder"), QString());
    return bytes;
}

ReportExporter::ReportExporter(QWidget *over, DesktopServices desktop)
    : QObject(over), _over(over), _desktop(desktop)
{
}

void ReportExporter::exportTable(TableFormat format, const TableExportSource &source,
                                 const QString &name)
{
    // Tested again in the callback: another table export may have started while this dialog was
    // open.
    if (!_desktop.dialogs || _tableRun)
        return;
    SaveRequest request;
    if (format == TableFormat::Csv) {
        request.suggestedName = name + QStringLiteral(".csv");
    } else {
        request.suggestedName = name + QStringLiteral(".pdf");
        request.filter = QStringLiteral("PDF (*.pdf)");
        request.confirmText = l10n::tr().reportSaveAction();
    }
    QPointer<ReportExporter> self(this);
    _desktop.dialogs->chooseSaveFile(_over, request, [self, format, source](const QString &path) {
        if (self && !path.isEmpty() && !self->_tableRun)
            self->startTable(format, source, path);
    });
}

void ReportExporter::startTable(TableFormat format, const TableExportSource &source,
                                const QString &path)
{
    // The exporter is the run's parent, so a run still going when the exporter is destroyed goes
    // with it.
    _tableRun = new TableExportRun(source, format, path, this);
    const AppLocalizations &t = l10n::tr();
    // follow() connects to finished before start() is called, so even a run that ends at once is
    // summed up and released.
    follow(_tableRun,
           format == TableFormat::Csv ? t.reportCsvExportTitle() : t.reportPdfExportTitle(),
           [](int done, int total) { return l10n::tr().reportTableExportProgress(done, total); },
           [this] {
               // The summary reads _tableRun, so it comes before the pointer is emptied; emptying
               // it lets the next table export start.
               tableSummary();
               _tableRun = nullptr;
           });
    _tableRun->start();
}

QPointer<ModalRoute> ReportExporter::follow(ExportRun *run, const QString &title,
                                            std::function<QString(int, int)> counter,
                                            std::function<void()> ended)
{
    QPointer<ModalRoute> dialog =
        openExportProgress(_over, run, {title, std::move(counter), l10n::tr().reportMediaStop()});
    // The dialog is held weakly because it may be gone before the run ends. With the exporter as
    // context, nothing here is called once the exporter is destroyed.
    connect(run, &ExportRun::finished, this, [dialog, run, ended = std::move(ended)] {
        if (dialog)
            dialog->close();
        ended();
        // Deferred, because the run is still emitting the signal being handled. The captured
        // pointer is used since ended() has already emptied the member.
        run->deleteLater();
    });
    return dialog;
}

// A stopped export says nothing: the user asked for it, and no file was made.
void ReportExporter::tableSummary()
{
    // Asked before written(), which is false after a failure as well: the other way round, a
    // failure would pass for a stop and stay silent.
    if (const std::exception_ptr failure = _tableRun->failure()) {
        showFailure(failure);
        return;
    }
    if (!_tableRun->written())
        return;
    const QString &path = _tableRun->path();
    // A PDF gets the bar with a show action; a CSV gets a plain text that holds its whole path.
    if (_tableRun->format() == TableFormat::Pdf) {
        showSaved(l10n::tr().reportMediaSaved(QFileInfo(path).fileName()), path);
    } else if (SnackBarHost *bars = SnackBarHost::of(_over)) {
        bars->show(l10n::tr().reportCsvExported(path));
    }
}

void ReportExporter::saveCapture(const QImage &image, const QString &suggestedName)
{
    // A null image ends here without a dialog, as there would be nothing to encode.
    if (!_desktop.dialogs || image.isNull())
        return;
    const AppLocalizations &t = l10n::tr();
    SaveRequest request;
    request.suggestedName = suggestedName;
    request.filter = t.reportPngType() + QStringLiteral(" (*.png)");
    request.confirmText = t.reportSaveAction();
    QPointer<ReportExporter> self(this);
    _desktop.dialogs->chooseSaveFile(_over, request, [self, image](const QString &path) {
        if (!self || path.isEmpty())
            return;
        // The message below names this target, not the path as typed: "thread" is saved and
        // announced as "thread.png".
        const QString target = pngTarget(path);
        // Encoding runs on the worker together with the writing, so an error from either reaches
        // writeThen's catch and is shown the same way.
        self->writeThen(
            [target, image] { replaceFileAtomically(target, pngBytes(image), kUserFileMode); },
                        [self, target] {
                            // self needs no test here, since writeThen calls this only while the
                            // exporter lives.
                            self->showSaved(
                                l10n::tr().reportCaptureSaved(QFileInfo(target).fileName()),
                                target);
                        });
    });
}

void ReportExporter::saveMedia(const QString &path, const QString &suggestedName,
                               const std::optional<QDateTime> &date)
{
    if (!_desktop.dialogs)
        return;
    SaveRequest request;
    request.suggestedName = suggestedName;
    request.confirmText = l10n::tr().reportSaveAction();
    QPointer<ReportExporter> self(this);
    const QString fallback = exportFileName(suggestedName, QStringLiteral("media"));
    _desktop.dialogs->chooseSaveFile(_over, request, [self, path, date, fallback](const QString &chosen) {
        if (!self || chosen.isEmpty())
            return;
        const QString target = exportTarget(chosen, fallback);
        // The exporter as context brings the continuation back to its thread and drops it if the
        // exporter is gone. Taking the future itself, not its value, lets it run after a failed
        // copy too.
        copyBackupFile(path, target, date).then(self, [self, target](QFuture<void> copied) {
            try {
                // The future has already finished, so this does not block; it is here to rethrow
                // an exception from the copy.
                copied.waitForFinished();
            } catch (...) {
                self->showFailure(std::current_exception());
                return;
            }
            self->showSaved(l10n::tr().reportMediaSaved(QFileInfo(target).fileName()), target);
        });
    });
}

void ReportExporter::showSaved(const QString &text, const QString &path)
{
    SnackBarHost *bars = SnackBarHost::of(_over);
    if (!bars)
        return;
    // The action may be clicked after the exporter is gone, so it captures the opener, a weak
    // pointer to the window and the path, but not this.
    UrlOpener *urls = _desktop.urls;
    SnackBarRequest request;
    request.text = text;
    request.action = SnackAction{l10n::tr().reportShow(), [urls, over = QPointer<QWidget>(_over), path] {
                                     if (over)
                                         revealInFileManager(urls, over, path);
                                 }};
    // One file saved is a passing confirmation, like any other: it goes after the usual time.
    request.timed = true;
    bars->show(request);
}

// Runs write on a worker; back on the UI thread, and only while the exporter lives, runs done
// or names the failure.
void ReportExporter::writeThen(std::function<void()> write, std::function<void()> done)
{
    QPointer<ReportExporter> self(this);
    runInWorker(std::move(write)).then(this, [self, done](QFuture<void> written) {
        if (!self)
            return;
        try {
            written.waitForFinished();
        } catch (...) {
            self->showFailure(std::current_exception());
            return;
        }
        done();
    });
}

void ReportExporter::showFailure(const std::exception_ptr &failure)
{
    if (SnackBarHost *bars = SnackBarHost::of(_over))
        bars->show(l10n::tr().reportSaveFailed(failureText(failure)));
}

void ReportExporter::exportMedia(const QList<PhotoExportItem> &items, const QString &folderName)
{
    // Comes before the test for a running export, so an empty choice is answered even while
    // another run copies.
    if (items.isEmpty()) {
        if (SnackBarHost *bars = SnackBarHost::of(_over))
            bars->show(l10n::tr().reportNoMediaToExport());
        return;
    }
    if (!_desktop.dialogs || _run)
        return;
    QPointer<ReportExporter> self(this);
    _desktop.dialogs->chooseFolder(_over, l10n::tr().reportMediaExportHere(), QString(),
                                   [self, items, folderName](const QString &folder) {
                                       // The free folder name is looked for only now, because
                                       // which names are taken depends on the folder just chosen.
                                       if (self && !folder.isEmpty() && !self->_run)
                                           self->startMedia(
                                               items, freePhotoExportFolder(folder, folderName));
                                   });
}

void ReportExporter::startMedia(const QList<PhotoExportItem> &items, const QString &root)
{
    _run = new PhotoExportRun(root, items, this);
    // The dialog is kept for the catch below, which has to close it when the run cannot start.
    QPointer<ModalRoute> dialog = follow(
        _run, l10n::tr().reportMediaExportTitle(),
        [](int done, int total) { return l10n::tr().photosExportProgress(done, total); },
        [this] {
            mediaSummary();
            _run = nullptr;
        });
    // When start() throws, the catch does by hand what follow() does at finished: close the
    // dialog, report, release the run.
    try {
        _run->start();
    } catch (...) {
        if (dialog)
            dialog->close();
        showFailure(std::current_exception());
        _run->deleteLater();
        // deleteLater() leaves the run alive for now, so the QPointer would stay set and refuse
        // the next export if it were not emptied here.
        _run = nullptr;
    }
}

void ReportExporter::mediaSummary()
{
    SnackBarHost *bars = SnackBarHost::of(_over);
    if (!bars)
        return;
    const AppLocalizations &t = l10n::tr();
    // The number copied is stated even when it is 0; failures and a stop add their own parts. With
    // 12 copied, 1 failed and a stop, the bar shows three parts joined by " · ".
    QStringList parts{t.reportMediaExported(_run->copied())};
    if (_run->failed() > 0)
        parts << t.reportMediaFailed(_run->failed());
    if (_run->stopped())
        parts << t.reportMediaStopped();
    SnackBarRequest request;
    request.text = parts.join(QStringLiteral(" · "));
    // The folder is offered only when it received at least one copy. Opener and root are captured
    // by value because the run is released right after this summary.
    if (_run->copied() > 0) {
        request.action = SnackAction{t.reportShow(), [urls = _desktop.urls, root = _run->root()] {
                                         if (urls)
                                             urls->open(QUrl::fromLocalFile(root));
                                     }};
    }
    bars->show(request);
}

}  // namespace lumaret
