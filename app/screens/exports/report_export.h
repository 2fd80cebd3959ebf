#pragma once

#include "screens/report/report_data_model.h"
#include "widgets/pdf/table_pdf.h"
#include "widgets/photo_library/photo_export.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the report's exports write, as pure functions of the report's data and filters. Texts come
// from the current catalogue (l10n::tr()), so call them on the UI thread; nothing here throws.

namespace lumaret {

// Header labels and rows of cell texts, in the category's column order.
// What the screen shows as a table: the open conversation's messages that the thread keeps,
// oldest first (no rows without an open conversation), or the filtered rows of another category.
// A name set before a number ("Ana (+331)") is isolated() for the PDF's layout; csvText takes the
// isolates out.
ExportTable exportTable(const ReportIndex &index, const ReportFilters &filters,
                        const QList<qint32> &rows, const Convo *open);
// exportTable in parts, for a worker that writes its rows one at a time: the header labels, the
// rows of the category's list that the table holds, in its order, and the cells of one of them
// (columns: reportColumns of cat). The catalogue is read through l10n::tr(), which any thread
// may call.
QStringList exportHeader(const QString &cat);
QList<qint32> exportedRows(const ReportIndex &index, const ReportFilters &filters,
                           const QList<qint32> &rows, const Convo *open);
QStringList exportCells(const ReportIndex &index, const QString &cat, const QStringList &columns,
                        qint32 row);

// The base name of a table export: the category label, "_", then the conversation's title
// (messaging) or the device name; each run of blanks, slashes, backslashes and colons is one "_".
QString exportName(const QString &cat, const Convo *open, const QString &deviceName);
// What a table export is titled inside the document: the category label, " · ", then the
// conversation's title (messaging) or the device name as the screen shows them (only the label
// when there is none), each run of white space one blank. The name is isolated(): the title is
// for a PDF's layout, whose writer takes the isolates out of everything it writes as text.
QString exportTitle(const QString &cat, const Convo *open, const QString &deviceName);

// Records joined by "\r\n" with no line end after the last; cells joined by ",", quoted (inner
// quotes doubled) when they hold a comma, a quote or a line end, or begin or end with a blank.
// Cells are written without bidirectional controls, as the screen shows names.
QString csvText(const ExportTable &table);
// One record of csvText, cells encoded and joined, without a line end.
QString csvRecord(const QStringList &cells);
// The file's bytes: a UTF-8 byte order mark, then csvText in UTF-8.
QByteArray csvBytes(const ExportTable &table);

// A text usable as one file or folder name: bidirectional controls go, forbidden characters and
// controls become "_", blanks are folded, at most 80 UTF-16 units, never empty nor starting
// with ".".
QString safeName(const QString &text);
// The word for a medium's kind in file names ("voice", "photo", ...).
QString mediaWord(const QString &kind);
// The name of an attachment's copy: date, direction and kind words, and the extension.
QString mediaFileName(LocalStamp when, const QString &direction, const MediaItem &item);

// mediaFileName of an attachment of message row of cat ("sms" or "whatsapp").
QString messageMediaFileName(const ReportIndex &index, const QString &cat, qint32 row,
                             const MediaItem &item);

// One attachment to copy.
struct MediaRecord {
    QString convoTitle;
    qint32 row = -1;
    MediaItem item;
};

// The attachments of the shown conversations (all) or of the open one, in order, that are in the
// backup and of the chosen kind (every kind for "all" and "text").
QList<MediaRecord> mediaToExport(const ReportIndex &index, const ReportFilters &filters,
                                 const QList<Convo> &convos);

// The folder of a media export, already made safe.
QString mediaFolderName(const QString &cat, bool all, const Convo *open);

// The copies of a media export run: one subfolder per conversation when all, and names that repeat
// within one folder numbered from 2.
QList<PhotoExportItem> mediaExportItems(const ReportIndex &index, const QString &cat,
                                        const QList<MediaRecord> &records, bool all);

// The suggested name of a thread's image: the conversation's title, and the day the day chip
// shows (yyyyMMdd) when it shows one; characters that file systems refuse become "-".
QString captureFileName(const QString &title, std::optional<qint64> day);
// The chosen path with ".png" appended unless it already ends so, in any letter case.
QString pngTarget(const QString &path);

}  // namespace lumaret
