#include "screens/report/report_screen.h"

#include "l10n/app_localizations.h"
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

void ReportScreen::exportCsv()
{
    const ExportTable table = exportRows();
    if (!table.rows.isEmpty())
        _exporter->exportCsv(table, exportName());
}

void ReportScreen::exportPdf()
{
    const ExportTable table = exportRows();
    if (!table.rows.isEmpty()) {
        const QString name = exportName();
        _exporter->exportPdf(table, name, l10n::tr().reportPdfTitle(name, int(table.rows.size())));
    }
}

void ReportScreen::exportMedia(bool all)
{
    if (!_state.data || !isMessageCategory(_views.filters.cat))
        return;
    const Convo *open = openConversation();
    QList<Convo> convos = all ? _views.convos : QList<Convo>();
    if (!all && open)
        convos.append(*open);
    const QList<MediaRecord> records = mediaToExport(*_state.data, _views.filters, convos);
    _exporter->exportMedia(mediaExportItems(*_state.data, _views.filters.cat, records, all),
                           mediaFolderName(_views.filters.cat, all, open));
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
    const qreal ratio = std::clamp(devicePixelRatioF(), 2.0, 4.0);
    // Opaque: the background is painted first, and an image without alpha encodes faster.
    QImage image(thread->size() * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(colors().background);
    thread->setCapturing(true);
    thread->render(&image);
    thread->setCapturing(false);
    // The image ends below the last whole message, never across a bubble cut by the edge.
    const ThreadList *list = thread->list();
    const int listTop = list->viewport()->mapTo(thread, QPoint(0, 0)).y();
    const int kept = listTop + list->wholeHeight();
    if (kept < thread->height()) {
        image = image.copy(0, 0, image.width(), int(kept * ratio));
        image.setDevicePixelRatio(ratio);
    }
    return image;
}

void ReportScreen::captureThread()
{
    const Convo *open = openConversation();
    const QImage image = threadImage();
    if (!open || image.isNull())
        return;
    _exporter->saveCapture(image,
                           captureFileName(open->title, _messages->thread()->list()->stickyDay()));
}

QFuture<QByteArray> ReportScreen::threadPng()
{
    const QImage image = threadImage();
    if (image.isNull())
        return QtFuture::makeReadyFuture(QByteArray());
    return runInWorker([image] {
        try {
            return pngBytes(image, PngCompression::Fast);
        } catch (const FileSystemError &) {
            return QByteArray();
        }
    });
}

QFuture<QByteArray> ReportScreen::captureMessage(const QString &cat, const QString &key, qint32 row)
{
    return MessageCapture::start(this, cat, key, row, _setup.captureTiming);
}

}  // namespace lumaret
