#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace lumaret {

// A table for the PDF: a header row and rows of cells, all texts.
struct ExportTable {
    QStringList header;
    QList<QStringList> rows;
};

// The table as an export writes it: every label and cell without bidirectional controls, as the
// screen shows names (a name from the backup holding U+202E would otherwise print reversed).
ExportTable withoutBidiControls(ExportTable table);

// The fonts of the report's PDFs: Liberation Sans (metric twin of the fonts the layout was made
// for), then DejaVu Sans and Noto Sans for glyphs it lacks, so that texts outside Latin script
// print.
QFont pdfFont(qreal points, bool bold = false);

// Writes title and table as a PDF at path, replacing any file there: A4 landscape, 2 cm margins,
// a heading, then the table with its header row in bold at the top of every page, rows measured
// (texts wrap inside their cells, a word longer than its cell anywhere) and broken over pages by
// what fits; a row taller than a page goes on over the next pages, whole. Texts run in the
// language's direction; the title keeps only the isolates around names set into it (see
// isolated()), cells and the title's metadata no bidirectional control. Any thread (only
// QPdfWriter and QPainter, no widgets); throws FileSystemError when the file cannot be written.
// rowDone, when given, follows every row laid out with the count so far; its false stops the
// export, which then writes nothing and returns false.
bool writeTablePdf(const QString &path, const QString &title, const ExportTable &table,
                   const std::function<bool(qsizetype rowsDone)> &rowDone = {});

}  // namespace lumaret
