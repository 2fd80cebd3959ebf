#include "screens/report/report_screen.h"

#include "l10n/app_localizations.h"
#include "screens/exports/dossier_thread.h"
#include "screens/exports/report_exporter.h"
#include "screens/thread/messages_view.h"
#include "screens/thread/thread_view.h"
#include "services/base/fs_error.h"
#include "services/base/worker.h"
#include "widgets/photo_library/photo_rules.h"

#include <algorithm>

#include <QImage>

// The report screen's exports and captures: the table as CSV and PDF, attachments, and the
// thread as an image.

namespace lumaret {

ExportTable ReportScreen::exportRows() const
{
    if (!_state.data)
        return {};
    return exportTable(*_state.data, _views.filters, _views.rows, openConversation());
}

QString ReportScreen::exportName() const
{
    return lumaret::exportName(_state.cat, openConversation(), _setup.deviceName);
}

QString ReportScreen::exportTitle() const
{
    return lumaret::exportTitle(_state.cat, openConversation(), _setup.deviceName);
}

void ReportScreen::exportCsv() { startTableExport(TableFormat::Csv); }

void ReportScreen::exportPdf() { startTableExport(TableFormat::Pdf); }

// The rows are gathered and the file written on a worker: a thread of a hundred thousand
// messages takes seconds to lay out.
void ReportScreen::startTableExport(TableFormat format)
{
    if (!_state.data || !hasExportRows())
        return;
    const Convo *open = openConversation();
    TableExportSource source{_state.data, _views.filters, _views.rows,
                             open ? std::optional<Convo>(*open) : std::nullopt, exportTitle()};
    _exporter->exportTable(format, source, exportName());
}

void ReportScreen::exportMedia(bool all)
{
    if (!_state.data || !isMessageCategory(_views.filters.cat))
        return;
    const Convo *open = openConversation();
    QList<Convo> convos = all ? _views.convos : QList<Convo>();
    if (!all && open)
        convos.append(*open);
    const QString folder = mediaFolderName(_views.filters.cat, all, open);
    qsizetype messages = 0;
    for (const Convo &convo : std::as_const(convos))
        messages += convo.messages.size();
    const auto list = [index = _state.data, filters = _views.filters, convos, all] {
        return mediaExportItems(*index, filters.cat, mediaToExport(*index, filters, convos), all);
    };
    if (messages <= kSyncRows) {
        _exporter->exportMedia(list(), folder);
        return;
    }
    // Which attachments are in the backup is asked of the file system for every message shown:
    // for many messages a worker lists them, then the folder dialog opens.
    runInWorker(list).then(this, [this, folder](const QList<PhotoExportItem> &items) {
        _exporter->exportMedia(items, folder);
    });
}

void ReportScreen::saveMedia(qint32 row, const MediaItem &item)
{
    const QString &cat = _views.filters.cat;
    if (!_state.data || !isMessageCategory(cat) || item.path.isEmpty())
        return;
    _exporter->saveMedia(item.path, messageMediaFileName(*_state.data, cat, row, item),
                         stampDate(_state.data->messageStamp(cat, row)));
}

void ReportScreen::saveMedia(const ThreadMessage &message, const MediaItem &item)
{
    if (!item.path.isEmpty())
        _exporter->saveMedia(item.path, mediaFileName(message.datetime, message.direction, item),
                             stampDate(message.datetime));
}

QImage ReportScreen::threadImage()
{
    ThreadView *thread = _messages->thread();
    if (!thread || !thread->isVisible())
        return {};
    // At least twice the logical size, so that the image stays sharp when printed or zoomed.
    return thread->captureImage(std::clamp(devicePixelRatioF(), 2.0, 4.0));
}

void ReportScreen::captureThread()
{
    const Convo *open = openConversation();
    const QImage image = threadImage();
    if (!open || image.isNull())
        return;
    _exporter->saveCapture(image,
                           captureFileName(open->title, _messages->thread()->list()->captureDay()));
}

namespace {

QFuture<QByteArray> pngInBackground(const QImage &image)
{
    if (image.isNull())
        return QtFuture::makeReadyFuture(QByteArray());
    return runInBackground([image] {
        try {
            return pngBytes(image, PngCompression::Fast);
        } catch (const FileSystemError &) {
            return QByteArray();
        }
    });
}

}  // namespace

QFuture<QByteArray> ReportScreen::threadPng() { return pngInBackground(threadImage()); }

QFuture<QByteArray> ReportScreen::captureMessage(const QString &cat, const QString &key, qint32 row,
                                                 CaptureView view)
{
    return MessageCapture::start(this, cat, key, row, _setup.captureTiming, view);
}

DossierThread *ReportScreen::dossierThread()
{
    if (!_dossierThread)
        _dossierThread = std::make_unique<DossierThread>(this);
    return _dossierThread.get();
}

QFuture<QByteArray> ReportScreen::dossierPng()
{
    return pngInBackground(_dossierThread ? _dossierThread->image() : QImage());
}

}  // namespace lumaret
