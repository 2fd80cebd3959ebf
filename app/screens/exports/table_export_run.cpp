/*
 * Gathers the report's rows on a background worker and writes them as one CSV or PDF file. Worker
 * and UI thread share only the atomics of TableExportProgress: the worker moves total and steps on
 * and reads stop, while a timer on the UI thread turns the counts into progressed signals. When
 * the future finishes, end() stores the result or the exception, reports a last time and emits
 * finished.
 */
#include "screens/exports/table_export_run.h"

#include "l10n/app_localizations.h"
#include "services/base/atomic_file.h"
#include "services/base/memory_trim.h"
#include "services/base/worker.h"
#include "widgets/pdf/table_pdf.h"

#include <algorithm>

namespace lumaret {

namespace {

// The CSV is encoded row by row as the rows are gathered: no table of the whole thread is held
// beside the file's bytes.
bool writeCsv(const TableExportSource &source, const QList<qint32> &rows, const QString &path,
              TableExportProgress &progress)
{
    const QString &cat = source.filters.cat;
    const QStringList columns = reportColumns(cat);
    QByteArray bytes = QByteArrayLiteral("\xEF\xBB\xBF") + csvRecord(exportHeader(cat)).toUtf8();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (progress.stop.load(std::memory_order_relaxed))
            return false;
        // The separator goes before each row, so the file has no line end after its last record,
        // and a table without rows is just the header.
        bytes += "\r\n";
        bytes += csvRecord(exportCells(*source.index, cat, columns, rows[i])).toUtf8();
        // Gathering and encoding happen in one pass, so a row earns both its steps at once: after
        // 3 rows steps is 6 and done() is 3.
        progress.steps.store(2 * (i + 1), std::memory_order_relaxed);
    }
    // Nothing reaches the disk before this call; a stop set after the last row's test no longer
    // prevents the file.
    replaceFileAtomically(path, bytes, kUserFileMode);
    return true;
}

bool writePdf(const TableExportSource &source, const QList<qint32> &rows, const QString &path,
              TableExportProgress &progress)
{
    const QString &cat = source.filters.cat;
    const QStringList columns = reportColumns(cat);
    ExportTable table{exportHeader(cat), {}};
    table.rows.reserve(rows.size());
    for (const qint32 row : rows) {
        if (progress.stop.load(std::memory_order_relaxed))
            return false;
        table.rows.append(exportCells(*source.index, cat, columns, row));
        // One step per row here, the second during layout: with 100 rows, gathering ends at done()
        // 50, and 40 rows laid out make (100 + 40) / 2 = 70.
        progress.steps.store(table.rows.size(), std::memory_order_relaxed);
    }
    const qsizetype count = rows.size();
    const QString title = l10n::tr().reportPdfTitle(source.title, int(count));
    return writeTablePdf(path, title, table, [&progress, count](qsizetype laidOut) {
        progress.steps.store(count + laidOut, std::memory_order_relaxed);
        return !progress.stop.load(std::memory_order_relaxed);
    });
}

}  // namespace

bool writeTableExport(const TableExportSource &source, TableFormat format, const QString &path,
                      TableExportProgress &progress)
{
    const QList<qint32> rows = exportedRows(*source.index, source.filters, source.rows,
                                            source.open ? &*source.open : nullptr);
    progress.total.store(rows.size());
    // For a CSV without rows this is the only test of stop, as the row loop never runs.
    if (progress.stop.load())
        return false;
    return format == TableFormat::Csv ? writeCsv(source, rows, path, progress)
                                      : writePdf(source, rows, path, progress);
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
            const bool written = writeTableExport(source, format, path, *progress);
            // Called once writeTableExport has returned and its row lists and buffers are
            // released.
            returnFreedMemory();
            return written;
        }));
    _poll.start();
}

void TableExportRun::stop() { _progress->stop.store(true); }

int TableExportRun::done() const
{
    // Halves the steps to count rows, rounding down, and never passes total, which is 0 until the
    // rows are known.
    return int(std::min(_progress->steps.load() / 2, _progress->total.load()));
}

int TableExportRun::total() const { return int(_progress->total.load()); }

void TableExportRun::report()
{
    const int d = done();
    const int t = total();
    // Both start at -1, so the first tick reports even 0 of 0; later ticks are silent until a
    // number changes.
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
        // result() rethrows what the worker threw; _written then keeps its false.
        _written = _watcher.result();
    } catch (...) {
        _failure = std::current_exception();
    }
    report();
    Q_EMIT finished();
}

}  // namespace lumaret
