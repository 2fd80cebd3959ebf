/*
 * Prepares what the report exports: table rows and their CSV form, titles and file names, and the
 * list of attachments with their target paths. Rows are chosen from the filters, turned into cells
 * column by column and gathered in an ExportTable, which the CSV functions then serialise.
 * Attachments take a similar path: the filtered messages give records, and the records give
 * relative paths, with names handed out folder by folder. The functions here return values and
 * write no file themselves.
 */
#include "report_export.h"

#include "l10n/app_localizations.h"
#include "services/base/file_names.h"
#include "screens/report/report_labels.h"
#include "services/reading/report_data.h"
#include "widgets/photo_library/photo_rules.h"

#include <QHash>
#include <QRegularExpression>

namespace lumaret {

namespace {

// The row is an index into the list of its own category. A category not named here is read as
// whatsapp, so a new one needs its own branch.
RowFields rowFields(const ReportData &data, const QString &cat, qint32 row)
{
    if (cat == u"calls")
        return data.calls[row].fields();
    if (cat == u"contacts")
        return data.contacts[row].fields();
    if (cat == u"notes")
        return data.notes[row].fields();
    if (cat == u"calendar")
        return data.calendar[row].fields();
    if (cat == u"safari")
        return data.safari[row].fields();
    if (cat == u"photos")
        return data.photos[row].fields();
    if (cat == u"sms")
        return data.sms[row].fields();
    return data.whatsapp[row].fields();
}

// A missing key and an empty value both give an empty string, so a column that the row lacks
// becomes an empty cell.
QString fieldText(const RowFields &fields, QStringView key)
{
    for (const auto &[name, value] : fields) {
        if (name == key)
            return value.toString();
    }
    return {};
}

QString cellText(const ReportIndex &index, const QString &cat, qint32 row, const RowFields &fields,
                 const QString &column)
{
    QString cell;
    // The category is tested along with the column, so a "text" or "body" column elsewhere keeps
    // its plain field value.
    if (column == u"text" && isMessageCategory(cat))
        cell = messageDisplayText(index.messageText(cat, row), index.messageMedia(cat, row));
    else if (column == u"body" && cat == u"notes")
        cell = noteBodyText(index.data().notes[row]);
    else if (column == u"direction" || column == u"type" || column == u"name" || column == u"title")
        cell = valueLabel(fieldText(fields, column));
    else
        cell = fieldText(fields, column);
    // The name goes in front of the number: "0142" with the name "Town hall" becomes "Town hall
    // (0142)". Without a name the number stands alone.
    if (column == u"contact" || column == u"number" || column == u"chat") {
        const QString name = fieldText(fields, u"name");
        // Isolated, so that the number does not join a name written right to left; a CSV
        // takes the isolates out with every other control.
        if (!name.isEmpty())
            cell = isolated(name) + QStringLiteral(" (") + cell + u')';
    }
    return cell;
}

bool needsQuotes(const QString &cell)
{
    // Has to come first: front() and back() below need at least one character.
    if (cell.isEmpty())
        return false;
    // Blanks at either end are quoted as well, because some CSV readers trim unquoted cells.
    return cell.contains(u',') || cell.contains(u'\n') || cell.contains(u'\r') ||
           cell.contains(u'"') || cell.front() == u' ' || cell.back() == u' ';
}

}  // namespace

// Takes its columns from reportColumns, as exportTable does for the cells, so headings and cells
// stay in the same order.
QStringList exportHeader(const QString &cat)
{
    QStringList header;
    for (const QString &column : reportColumns(cat))
        header << colLabel(cat, column);
    return header;
}

QList<qint32> exportedRows(const ReportIndex &index, const ReportFilters &filters,
                           const QList<qint32> &rows, const Convo *open)
{
    // For messages the given rows are not used: the export is the open conversation under the
    // current filters, and without one the table has a header only.
    if (!isMessageCategory(filters.cat))
        return rows;
    return open ? threadMessages(index, *open, filters) : QList<qint32>();
}

QStringList exportCells(const ReportIndex &index, const QString &cat, const QStringList &columns,
                        qint32 row)
{
    // Built once per row and shared by all of its columns.
    const RowFields fields = rowFields(index.data(), cat, row);
    QStringList cells;
    cells.reserve(columns.size());
    for (const QString &column : columns)
        cells << cellText(index, cat, row, fields, column);
    return cells;
}

ExportTable exportTable(const ReportIndex &index, const ReportFilters &filters,
                        const QList<qint32> &rows, const Convo *open)
{
    ExportTable table{exportHeader(filters.cat), {}};
    const QList<qint32> shown = exportedRows(index, filters, rows, open);
    const QStringList columns = reportColumns(filters.cat);
    table.rows.reserve(shown.size());
    for (const qint32 row : shown)
        table.rows.append(exportCells(index, filters.cat, columns, row));
    return table;
}

QString exportName(const QString &cat, const Convo *open, const QString &deviceName)
{
    // A run of blanks, slashes, backslashes and colons becomes a single underscore: the label
    // "Calls" with the device "Home / phone" gives "Calls_Home_phone".
    static const QRegularExpression separators(QStringLiteral("[\\s/\\\\:]+"));
    const QString tail = isMessageCategory(cat) ? (open ? open->title : QString()) : deviceName;
    QString name = withoutBidiControls(catLabel(cat) + u'_' + tail);
    return name.replace(separators, QStringLiteral("_"));
}

QString exportTitle(const QString &cat, const Convo *open, const QString &deviceName)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QString tail = isMessageCategory(cat) ? (open ? open->title : QString()) : deviceName;
    // The title is tested for emptiness only after controls and outer blanks are gone, so one made
    // of nothing else leaves the category's label alone. The isolates are added last, since the
    // removal of controls would take them out again.
    QString title = withoutBidiControls(tail).replace(blanks, QStringLiteral(" ")).trimmed();
    return title.isEmpty() ? catLabel(cat) : catLabel(cat) + QStringLiteral(" · ") + isolated(title);
}

QString csvRecord(const QStringList &given)
{
    QStringList out;
    out.reserve(given.size());
    for (const QString &text : given) {
        // Controls go before the test for quotes, so the decision rests on the text really
        // written. A cell holding a "b" becomes "a ""b""", with each inner quote doubled.
        const QString cell = withoutBidiControls(text);
        if (needsQuotes(cell))
            out << QStringLiteral("\"") + QString(cell).replace(u'"', QStringLiteral("\"\"")) +
                       QStringLiteral("\"");
        else
            out << cell;
    }
    return out.join(u',');
}

QString csvText(const ExportTable &table)
{
    QStringList records;
    records.reserve(table.rows.size() + 1);
    records << csvRecord(table.header);
    for (const QStringList &row : table.rows)
        records << csvRecord(row);
    // The line break separates records and does not follow the last one. Line breaks within a cell
    // are kept, protected by its quotes.
    return records.join(QStringLiteral("\r\n"));
}

QByteArray csvBytes(const ExportTable &table)
{
    // The byte order mark lets spreadsheet programs recognise UTF-8. It belongs to the bytes only:
    // csvText returns the text without it.
    return QByteArrayLiteral("\xEF\xBB\xBF") + csvText(table).toUtf8();
}

QString safeName(const QString &text)
{
    static const QRegularExpression forbidden(QStringLiteral("[/\\\\:*?\"<>|\\x00-\\x1F]"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Forbidden characters are replaced before blanks are joined, so a tab or a line break becomes
    // an underscore and not a blank. The text " a:  b " ends as "a_ b".
    QString name = withoutBidiControls(text).replace(forbidden, QStringLiteral("_"));
    name = name.replace(blanks, QStringLiteral(" ")).trimmed();
    // Trimmed a second time because the cut may fall just after a blank.
    if (name.size() > 80)
        name = name.left(80).trimmed();
    // The result is never empty and never starts with a dot: "" gives "_" and ".." gives "_..".
    // The added character can bring the length to 81.
    if (name.isEmpty() || name.startsWith(u'.'))
        name.prepend(u'_');
    return name;
}

QString mediaWord(const QString &kind)
{
    const AppLocalizations &t = l10n::tr();
    if (kind == u"audio")
        return t.reportFileWordVoice();
    if (kind == u"image")
        return t.reportFileWordPhoto();
    if (kind == u"video")
        return t.reportFileWordVideo();
    if (kind == u"file")
        return t.reportFileWordFile();
    // A kind not listed still gets a word, so the file name keeps its three parts.
    return t.reportFileWordMedia();
}

QString mediaFileName(LocalStamp when, const QString &direction, const MediaItem &item)
{
    const AppLocalizations &t = l10n::tr();
    QString date = t.reportFileNoDate();
    if (const std::optional<QDateTime> at = stampDate(when))
        date = at->toString(QStringLiteral("yyyy-MM-dd_HHmmss"));
    QString word = mediaWord(item.kind);
    // Only documents use their own name; pictures, sounds and videos are named after their kind
    // even if they carry one.
    if (item.kind == u"file" && !item.name.isEmpty()) {
        // Only a real extension (or a last dot with nothing after it) goes: a dot file
        // (".bashrc") or a name with a dot inside ("v1.2 notes") keeps all of its name.
        const QString last = item.name.section(u'/', -1);
        // The length to remove from the end: "docs/notes." is first reduced to "notes." and then
        // loses one character. A name that is just "." does not take that branch.
        const qsizetype cut =
            last.size() > 1 && last.endsWith(u'.') ? 1 : plainExtension(last).size();
        const QString stem = last.chopped(cut);
        // A name that is only a folder ("x/") keeps the kind's word.
        if (!stem.isEmpty())
            word = stem;
    }
    // Any direction other than the stored "sent" value counts as received.
    const QString side =
        direction == stored::sent ? t.reportFileWordSent() : t.reportFileWordReceived();
    // The limit on length applies before the extension is added, so a long document name cannot
    // push its extension out.
    QString name = safeName(date + u'_' + side + u'_' + word);
    const QString ext = pathSafeName(item.ext);
    // A dot file named after its extension (".bashrc") carries it already.
    if (!ext.isEmpty() && word.compare(u'.' + ext, Qt::CaseInsensitive) != 0)
        name += u'.' + ext;
    // The second name is built from the kind's word alone, so it holds nothing of the document's
    // own name.
    return exportFileName(name, safeName(date + u'_' + side + u'_' + mediaWord(item.kind)));
}

QString messageMediaFileName(const ReportIndex &index, const QString &cat, qint32 row,
                             const MediaItem &item)
{
    // Expects a message category: anything but "sms" is looked up among the whatsapp messages.
    const QString &direction =
        cat == u"sms" ? index.data().sms[row].direction : index.data().whatsapp[row].direction;
    return mediaFileName(index.messageStamp(cat, row), direction, item);
}

QList<MediaRecord> mediaToExport(const ReportIndex &index, const ReportFilters &filters,
                                 const QList<Convo> &convos)
{
    static const QStringList mediaKinds = {QStringLiteral("audio"), QStringLiteral("image"),
                                           QStringLiteral("video"), QStringLiteral("file")};
    // A filter on anything but these four kinds does not narrow the items, only the messages.
    const bool byKind = mediaKinds.contains(filters.kind);
    QList<MediaRecord> records;
    for (const Convo &convo : convos) {
        for (const qint32 row : threadMessages(index, convo, filters)) {
            for (const MediaItem &item : index.messageMedia(filters.cat, row)) {
                // The kind is tested again for each item, because one message can carry several:
                // under "image", a message with a photo and a voice note gives only the photo. An
                // item without a path has no file to export.
                if (!item.path.isEmpty() && (!byKind || item.kind == filters.kind))
                    records.append({convo.title, row, item});
            }
        }
    }
    return records;
}

QString mediaFolderName(const QString &cat, bool all, const Convo *open)
{
    const AppLocalizations &t = l10n::tr();
    return safeName(all ? t.reportMediaFolderAll(catLabel(cat))
                        : t.reportMediaFolderConvo(catLabel(cat), open ? open->title : QString()));
}

QList<PhotoExportItem> mediaExportItems(const ReportIndex &index, const QString &cat,
                                        const QList<MediaRecord> &records, bool all)
{
    // Keyed by folder and not by conversation: two conversations whose titles give the same safe
    // name share a folder, and so must share its names. When a single conversation is exported,
    // the key is empty and one set serves all the items.
    QHash<QString, PhotoExportNames> namesByFolder;
    QList<PhotoExportItem> items;
    items.reserve(records.size());
    for (const MediaRecord &r : records) {
        const QString folder = all ? safeName(r.convoTitle) : QString();
        const LocalStamp when = index.messageStamp(cat, r.row);
        const QString name = namesByFolder[folder].take(
            messageMediaFileName(index, cat, r.row, r.item), safeName(mediaWord(r.item.kind)));
        const QString relative = folder.isEmpty() ? name : QString(folder + u'/' + name);
        items.append({r.item.path, relative, stampDate(when)});
    }
    return items;
}

QString captureFileName(const QString &title, std::optional<qint64> day)
{
    static const QRegularExpression forbidden(QStringLiteral("[\\\\/:*?\"<>|]"));
    const AppLocalizations &t = l10n::tr();
    QString name = t.reportCaptureFileName(title);
    if (day) {
        // The day is a number made of year, month and day: 20240305 gives "2024-03-05". Padding to
        // eight digits keeps the cuts in place for a short year, so 9990101 gives "0999-01-01".
        const QString digits = QString::number(*day).rightJustified(8, u'0');
        name = t.reportCaptureFileNameDay(title, digits.left(digits.size() - 4) + u'-' +
                                                     digits.mid(digits.size() - 4, 2) + u'-' +
                                                     digits.right(2));
    }
    // Applied to the finished name, so that the title and the translated wording are both covered;
    // the extension follows afterwards.
    return withoutBidiControls(name).replace(forbidden, QStringLiteral("-")) + QStringLiteral(".png");
}

QString pngTarget(const QString &path)
{
    // Case is ignored, so "a.PNG" is kept, while "a.jpg" becomes "a.jpg.png".
    return path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)
               ? path
               : path + QStringLiteral(".png");
}

}  // namespace lumaret
