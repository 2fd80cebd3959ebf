/*
 * Runs the timed actions that the snapshot settings ask for on the report screen, and drives the
 * batch capture as a chain of asynchronous steps. A batch reads its file on a worker, then takes
 * one request at a time through category change, search, capture and file writing. The number of
 * recorded results is the position of the next request, so a request has to record exactly one
 * result, found or not, before the chain moves on. Files are written on a worker from copied data,
 * and the outcome comes back to the UI thread.
 */
#include "screens/automation/report_automation.h"

#include "l10n/app_localizations.h"
#include "widgets/pdf/table_pdf.h"
#include "screens/report/report_screen.h"
#include "screens/thread/messages_view.h"
#include "screens/thread/thread_view.h"
#include "services/base/atomic_file.h"
#include "services/base/worker.h"
#include "widgets/ui/failure_text.h"

#include <QFile>
#include <QTimer>

#include <cmath>
#include <cstdio>

namespace lumaret {

namespace {

void report(const QString &what, const QString &reason)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(what), qPrintable(reason));
}

// Called inside the worker's task: a file that does not open becomes a BatchError with its reason,
// which the future carries to the continuation in runBatch.
QByteArray readWhole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw BatchError(file.errorString().toStdString());
    return file.readAll();
}

// Runs write on a worker, then done on the UI thread while context lives; a failure goes to
// failed with its text.
void writeThen(QObject *context, std::function<void()> write, std::function<void()> done,
               std::function<void(const QString &)> failed)
{
    runInWorker(std::move(write)).then(context, [done, failed](QFuture<void> written) {
        try {
            // Rethrows what write threw on the worker. The continuation takes the future itself
            // for this reason: one that took no argument would be skipped after a failure, and
            // failed would not be called.
            written.waitForFinished();
        } catch (...) {
            failed(failureText(std::current_exception()));
            return;
        }
        done();
    });
}

}  // namespace

ReportAutomation::ReportAutomation(ReportScreen *screen, SnapshotSettings settings,
                                   EndProcess endProcess)
    : QObject(screen), _screen(screen), _settings(std::move(settings)),
      _endProcess(std::move(endProcess))
{
}

void ReportAutomation::start()
{
    // The timers are independent and count from this call. With every setting present the PDF
    // comes first, then the scroll at 2 s, the batch at 3 s and the shot at 5 s, so a shot is
    // taken after the scroll.
    const SnapshotSettings &s = _settings;
    if (s.snapshotScroll)
        QTimer::singleShot(2000, this, [this, offset = *s.snapshotScroll] { scrollThread(offset); });
    if (s.snapshotShot)
        QTimer::singleShot(5000, this, [this, path = *s.snapshotShot] { writeShot(path); });
    if (s.snapshotBatch)
        QTimer::singleShot(3000, this, [this, path = *s.snapshotBatch] { runBatch(path); });
    if (s.snapshotPdf)
        QTimer::singleShot(0, this, [this, path = *s.snapshotPdf] { writePdf(path); });
    // The builder then reads its own variables.
    if (s.snapshotEvidence)
        QTimer::singleShot(ReportScreen::kEvidenceDelayMs, _screen, &ReportScreen::openEvidence);
}

void ReportAutomation::scrollThread(double offset)
{
    ThreadList *list = _screen->messagesView()->thread()->list();
    if (!list->isVisible())
        return;
    // The offset counts from the bottom, so the result does not depend on where the thread stood
    // before.
    list->scrollToBottom();
    list->scrollByPixels(int(std::lround(offset)));
}

void ReportAutomation::writeShot(const QString &path)
{
    _screen->threadPng().then(this, [this, path](QByteArray bytes) {
        // No bytes means no image: nothing is written or reported, and a file already at path
        // stays as it is.
        if (bytes.isEmpty())
            return;
        writeThen(this, [path, bytes] { replaceFileAtomically(path, bytes); }, [] {},
                  [path](const QString &reason) { report(path, reason); });
    });
}

void ReportAutomation::writePdf(const QString &path)
{
    // The rows and the title are read here, on the UI thread, and copied into the task, so the
    // worker does not touch the screen.
    const ExportTable table = _screen->exportRows();
    const QString title = l10n::tr().reportPdfTitle(_screen->exportTitle(), int(table.rows.size()));
    writeThen(this, [path, title, table] { writeTablePdf(path, title, table); }, [] {},
              [path](const QString &reason) { report(path, reason); });
}

void ReportAutomation::runBatch(const QString &path)
{
    // A second call during a batch is ignored, since both would share _requests and _results. The
    // path doubles as the running mark and has to be reset on both ways out, finishBatch and
    // stopBatch.
    if (_batchPath)
        return;
    _batchPath = path;
    _results.clear();
    runInWorker([path] { return batchRequests(readWhole(path)); })
        .then(this, [this](QFuture<QList<BatchJson>> read) {
            try {
                // Rethrows a failure of reading or parsing from the worker, which then ends the
                // batch before its first request.
                _requests = read.result();
            } catch (...) {
                stopBatch(failureText(std::current_exception()));
                return;
            }
            nextRequest();
        });
}

void ReportAutomation::nextRequest()
{
    // With three requests and one result the next index is 1; at three results the batch finishes.
    // An empty list finishes at once and still gets its result file.
    if (_results.size() == _requests.size()) {
        finishBatch();
        return;
    }
    const BatchJson &request = _requests[_results.size()];
    BatchQuery query;
    try {
        // Requests are checked one by one as their turn comes: a bad third request stops the batch
        // when the first two have already been handled and their images written.
        query = batchQuery(request);
    } catch (const BatchError &e) {
        stopBatch(QString::fromStdString(e.what()));
        return;
    }
    _screen->showCategory(query.cat);
    // Let the views of the category arrive (large ones are computed on a worker) and the
    // thread lay out.
    QTimer::singleShot(0, this, [this, request, query] {
        if (!_screen->viewsPending()) {
            searchRequest(request, query);
            return;
        }
        // The slot has to disconnect itself, but its handle exists only once connect has returned;
        // the shared pointer lets the slot read it later.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(_screen, &ReportScreen::viewsShown, this,
                              [this, connection, request, query] {
                                  if (_screen->viewsPending())
                                      return;
                                  // Left connected, a later viewsShown would search the same
                                  // request again and record a second result, which would shift
                                  // all the following positions.
                                  disconnect(*connection);
                                  searchRequest(request, query);
                              });
    });
}

void ReportAutomation::searchRequest(const BatchJson &request, const BatchQuery &query)
{
    const std::shared_ptr<const ReportIndex> data = _screen->state().data;
    std::optional<BatchHit> hit;
    // The conversations searched are those on screen, so they answer the query only if the screen
    // really shows the category asked for. Otherwise the request counts as not found and the batch
    // goes on.
    if (data && isMessageCategory(query.cat) && _screen->state().cat == query.cat)
        hit = findBatchMessage(*data, _screen->views().convos, query);
    if (!hit) {
        recordResult(request, query.cat, hit);
        return;
    }
    _screen->captureMessage(query.cat, hit->convoKey, hit->row)
        .then(this, [this, request, query, hit](QByteArray png) {
            if (png.isEmpty()) {
                recordResult(request, query.cat, hit);
                return;
            }
            const QString out = query.out;
            // The result is recorded only once the image is in place. A failed write stops the
            // whole batch, unlike a message that is not found.
            writeThen(
                this, [out, png] { replaceFileAtomically(out, png); },
                [this, request, query, hit] { recordResult(request, query.cat, hit); },
                [this, out](const QString &reason) { stopBatch(out + QStringLiteral(": ") + reason); });
        });
}

void ReportAutomation::recordResult(const BatchJson &request, const QString &cat,
                                    const std::optional<BatchHit> &hit)
{
    _results.append(batchResult(request, *_screen->state().data, cat, hit));
    nextRequest();
}

void ReportAutomation::finishBatch()
{
    // The suffix is added to the full name: "shots.json" gives "shots.json.bilan.json".
    const QString target = *_batchPath + QStringLiteral(".bilan.json");
    const QByteArray bytes = batchResultBytes(_results);
    writeThen(
        this, [target, bytes] { replaceFileAtomically(target, bytes); },
        [this] {
            // Reset before the callback, so that batchRunning() is already false when _endProcess
            // runs.
            _batchPath.reset();
            if (_endProcess)
                _endProcess(0);
        },
        [this, target](const QString &reason) { stopBatch(target + QStringLiteral(": ") + reason); });
}

void ReportAutomation::stopBatch(const QString &reason)
{
    // Images already written stay on disk, while the results gathered so far are not written. The
    // path is reset before the signal, so a slot connected to it may start another batch.
    report(QStringLiteral("batch"), reason);
    _batchPath.reset();
    Q_EMIT batchFailed(reason);
}

}  // namespace lumaret
