#include "screens/exports/table_export_run.h"

#include "l10n/app_localizations.h"
#include "services/base/atomic_file.h"
#include "services/base/worker.h"
#include "widgets/pdf/table_pdf.h"

#include <algorithm>

namespace lumaret {

namespace {

QByteArray csvFile(const ExportTable &table, TableExportProgress &progress)
{
    const qint64 gathered = progress.steps.load();
    QByteArray bytes = QByteArrayLiteral("\xEF\xBB\xBF") + csvRecord(table.header).toUtf8();
    for (const QStringList &row : table.rows) {
        if (progress.stop.load(std::memory_order_relaxed))
            return {};
        bytes += "\r\n";
        bytes += csvRecord(row).toUtf8();
        progress.steps.store(gathered + (&row - table.rows.constData()) + 1,
                             std::memory_order_relaxed);
    }
    return bytes;
}

}  // namespace

bool writeTableExport(const TableExportSource &source, TableFormat format, const QString &path,
                      TableExportProgress &progress)
{
    const ExportTable table = exportTable(
        *source.index, source.filters, source.rows, source.open ? &*source.open : nullptr,
        [&progress](qsizetype done, qsizetype total) {
            progress.total.store(total, std::memory_order_relaxed);
            progress.steps.store(done, std::memory_order_relaxed);
            return !progress.stop.load(std::memory_order_relaxed);
        });
    if (progress.stop.load())
        return false;
    const qsizetype rows = table.rows.size();
    if (format == TableFormat::Csv) {
        const QByteArray bytes = csvFile(table, progress);
        if (progress.stop.load())
            return false;
        replaceFileAtomically(path, bytes, kUserFileMode);
        return true;
    }
    const QString title = l10n::tr().reportPdfTitle(source.title, int(rows));
    return writeTablePdf(path, title, table, [&progress, rows](qsizetype laidOut) {
        progress.steps.store(rows + laidOut, std::memory_order_relaxed);
        return !progress.stop.load(std::memory_order_relaxed);
    });
}

TableExportRun::TableExportRun(TableExportSource source, TableFormat format, QString path,
                               QObject *parent)
    : ExportRun(parent), _source(std::move(source)), _format(format), _path(std::move(path))
{
    _poll.setInterval(kProgressIntervalMs);
    connect(&_poll, &QTimer::timeout, this, &TableExportRun::report);
    connect(&_watcher, &QFutureWatcherBase::finished, this, &TableExportRun::end);
}

void TableExportRun::start()
{
    // The worker owns its copies: the run may be gone before it ends, and then nothing waits.
    _watcher.setFuture(runInBackground(
        [source = _source, format = _format, path = _path, progress = _progress] {
            return writeTableExport(source, format, path, *progress);
        }));
    _poll.start();
}

void TableExportRun::stop() { _progress->stop.store(true); }

int TableExportRun::done() const
{
    return int(std::min(_progress->steps.load() / 2, _progress->total.load()));
}

int TableExportRun::total() const { return int(_progress->total.load()); }

void TableExportRun::report()
{
    const int d = done();
    const int t = total();
    if (d == _reportedDone && t == _reportedTotal)
        return;
    _reportedDone = d;
    _reportedTotal = t;
    Q_EMIT progressed(d, t);
}

void TableExportRun::end()
{
    _poll.stop();
    try {
        _written = _watcher.result();
    } catch (...) {
        _failure = std::current_exception();
    }
    report();
    Q_EMIT finished();
}

}  // namespace lumaret
