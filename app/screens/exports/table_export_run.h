#pragma once

#include "screens/exports/report_export.h"
#include "widgets/overlays/export_progress.h"

#include <QFutureWatcher>
#include <QTimer>

#include <atomic>
#include <exception>
#include <memory>
#include <optional>

namespace lumaret {

enum class TableFormat { Csv, Pdf };

// What a table export reads, taken from the screen at the click: the index, the filters shown,
// the rows of a category other than messaging and the open conversation. Copies, so that the
// screen may change while the export runs.
struct TableExportSource {
    std::shared_ptr<const ReportIndex> index;
    ReportFilters filters;
    QList<qint32> rows;
    std::optional<Convo> open;
    QString title;  // the PDF's title before its count (exportTitle)
};

// What the worker of a table export moves on and the stop it reads; shared with the UI thread.
struct TableExportProgress {
    std::atomic<qint64> total{0};  // rows, 0 until they are known
    std::atomic<qint64> steps{0};  // two per row: its cells gathered, then its place in the file
    std::atomic<bool> stop{false};
};

// Writes the table of source to path as CSV (csvBytes) or PDF (writeTablePdf titled
// reportPdfTitle), moving progress on. The file appears whole or not at all: it returns false
// and writes nothing when progress.stop is set before the file is written. Any thread; throws
// FileSystemError when the file cannot be written.
bool writeTableExport(const TableExportSource &source, TableFormat format, const QString &path,
                      TableExportProgress &progress);

// One CSV or PDF export of the report's table, gathered and written by writeTableExport on a
// background worker; its progress is reported a few times a second and stop() ends it at its
// next row. UI thread.
class TableExportRun final : public ExportRun {
    Q_OBJECT
public:
    static constexpr int kProgressIntervalMs = 100;

    TableExportRun(TableExportSource source, TableFormat format, QString path,
                   QObject *parent = nullptr);

    void start();
    void stop() override;
    // In rows.
    int done() const override;
    int total() const override;

    TableFormat format() const { return _format; }
    const QString &path() const { return _path; }
    // Once finished: whether the file was written, else the failure when there was one (a stop
    // has none).
    bool written() const { return _written; }
    std::exception_ptr failure() const { return _failure; }

private:
    void report();
    void end();

    TableExportSource _source;
    TableFormat _format;
    QString _path;
    std::shared_ptr<TableExportProgress> _progress = std::make_shared<TableExportProgress>();
    QFutureWatcher<bool> _watcher;
    QTimer _poll;
    int _reportedDone = -1;
    int _reportedTotal = -1;
    bool _written = false;
    std::exception_ptr _failure;
};

}  // namespace lumaret
