#include "widgets/pdf/table_pdf.h"

#include "widgets/pdf/pdf_outline.h"
#include "widgets/pdf/pdf_row.h"

#include "l10n/app_localizations.h"

#include "services/base/fs_error.h"
#include "services/base/text_utils.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <algorithm>
#include <numeric>

namespace lumaret {

namespace {

// Painter units are points: the writer's resolution is 72 dots per inch.
constexpr int kPointsPerInch = 72;
constexpr qreal kMargin = 56.69;
constexpr qreal kCellMargin = 5;
constexpr qreal kGrid = 1;
constexpr qreal kTitleGap = 12;

// Each column's width: its widest unbroken content (capped), spread over the page's width in
// proportion, so that short columns stay narrow and long texts get the room.
QList<qreal> columnWidths(const ExportTable &table, const QFont &body, const QFont &bold,
                          qreal available, QPaintDevice *device)
{
    const qsizetype n = table.header.size();
    const QFontMetricsF bodyMetrics(body, device);
    const QFontMetricsF boldMetrics(bold, device);
    const qreal cap = available / 2;
    QList<qreal> wanted(n, 0);
    for (qsizetype c = 0; c < n; ++c) {
        wanted[c] = boldMetrics.horizontalAdvance(table.header[c]);
        for (const QStringList &row : table.rows) {
            if (c < row.size())
                wanted[c] = std::max(wanted[c], bodyMetrics.horizontalAdvance(row[c]));
            if (wanted[c] >= cap)
                break;
        }
        wanted[c] = std::clamp(wanted[c], qreal(20), cap) + 2 * kCellMargin;
    }
    const qreal total = std::accumulate(wanted.begin(), wanted.end(), qreal(0));
    for (qreal &w : wanted)
        w = w * available / total;
    return wanted;
}

}  // namespace

ExportTable withoutBidiControls(ExportTable table)
{
    for (QString &label : table.header)
        label = withoutBidiControls(std::move(label));
    for (QStringList &row : table.rows) {
        for (QString &cell : row)
            cell = withoutBidiControls(std::move(cell));
    }
    return table;
}

QFont pdfFont(qreal points, bool bold)
{
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"),
                      QStringLiteral("Noto Sans")});
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

bool writeTablePdf(const QString &path, const QString &givenTitle, const ExportTable &given,
                   const std::function<bool(qsizetype rowsDone)> &rowDone)
{
    const QString title = withoutBidiControls(givenTitle);
    // The names set into the title and the cells keep their isolates for the layout, and only
    // there.
    // Only a row that holds another control is rewritten: the rest stays shared with the
    // caller's table, which for a whole thread is tens of megabytes.
    ExportTable table = given;
    for (QString &label : table.header)
        label = withOnlyIsolates(std::move(label));
    const auto holdsOtherControls = [](const QString &cell) {
        return withOnlyIsolates(cell).size() != cell.size();
    };
    for (qsizetype r = 0; r < table.rows.size(); ++r) {
        const QStringList &row = std::as_const(table.rows)[r];
        if (std::none_of(row.cbegin(), row.cend(), holdsOtherControls))
            continue;
        for (QString &cell : table.rows[r])
            cell = withOnlyIsolates(std::move(cell));
    }
    // Written aside page by page, its title entered in the outline at the end, then moved into
    // place: a failed or stopped export leaves what was there, and the document is never held
    // whole in memory.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileSystemError(file.errorString(), path);
    PdfOutlineDevice output(&file);
    QPdfWriter writer(&output);
    writer.setResolution(kPointsPerInch);
    writer.setCreator(QStringLiteral("Lumaret"));
    writer.setTitle(title);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                     QMarginsF(kMargin, kMargin, kMargin, kMargin),
                                     QPageLayout::Point));
    QPainter painter(&writer);
    if (!painter.isActive())
        throw FileSystemError(QStringLiteral("PDF impossible à écrire"), path);
    const Qt::LayoutDirection direction = l10n::tr().textDirection();
    painter.setLayoutDirection(direction);
    const QRectF page =
        QRectF(writer.pageLayout().paintRectPixels(kPointsPerInch))
            .translated(-writer.pageLayout().paintRectPixels(kPointsPerInch).topLeft());
    painter.setPen(QPen(Qt::black, kGrid));
    painter.setFont(pdfFont(18, true));
    const QString shownTitle = withOnlyIsolates(givenTitle);
    const int titleFlags = Qt::AlignTop | Qt::AlignLeft | Qt::TextWordWrap;
    const QRectF titleRect = painter.boundingRect(page, titleFlags, shownTitle);
    painter.drawText(titleRect, titleFlags, shownTitle);
    const QList<qreal> widths =
        columnWidths(table, pdfFont(8), pdfFont(8, true), page.width(), &writer);
    const PdfRow header(table.header, widths,
                        {pdfFont(8, true), kCellMargin, kCellMargin, Qt::AlignHCenter, true, direction},
                        &writer);
    const PdfCellStyle body{pdfFont(8), kCellMargin, kCellMargin, Qt::AlignLeft, false, direction};
    const PdfRow::Frame frame = [&painter](const QRectF &cell, qsizetype) { painter.drawRect(cell); };
    const qreal headerHeight = std::min(header.height(), page.height() / 2);
    const auto drawHeader = [&](qreal top) {
        PdfRow::Progress from = header.start();
        header.drawPart(painter, QPointF(page.left(), top), headerHeight, from, frame, true);
        return top + headerHeight;
    };
    const qreal freshTop = page.top() + headerHeight;
    const auto nextPage = [&] {
        writer.newPage();
        return drawHeader(page.top());
    };
    qreal y = drawHeader(titleRect.bottom() + kTitleGap);
    for (const QStringList &row : table.rows) {
        y = PdfRow(row, widths, body, &writer).flow(painter, page.left(), y, page.bottom(), freshTop,
                                                     frame, nextPage);
        if (rowDone && !rowDone(&row - table.rows.constData() + 1))
            return false;
    }
    output.keepTail();
    if (!painter.end())
        throw FileSystemError(QStringLiteral("PDF impossible à écrire"), path);
    addPdfOutline(output, title);
    if (!file.commit())
        throw FileSystemError(file.errorString(), path);
    return true;
}

}  // namespace lumaret
