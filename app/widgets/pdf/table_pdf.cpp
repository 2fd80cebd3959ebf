#include "widgets/pdf/table_pdf.h"

#include "widgets/pdf/pdf_outline.h"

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
constexpr int kTextFlags = Qt::AlignTop | Qt::AlignLeft | Qt::TextWordWrap;
constexpr int kHeaderFlags = Qt::AlignTop | Qt::AlignHCenter | Qt::TextWordWrap;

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

struct TablePainter {
    QPainter &painter;
    const QList<qreal> &widths;
    QFont body;
    QFont bold;
    qreal left;

    qreal rowHeight(const QStringList &cells, const QFont &font, int flags) const
    {
        // Measured on the writer itself: a screen's resolution would give other line breaks.
        const QFontMetricsF metrics(font, painter.device());
        qreal height = metrics.height();
        for (qsizetype c = 0; c < widths.size() && c < cells.size(); ++c) {
            const QRectF room(0, 0, widths[c] - 2 * kCellMargin, 1e6);
            height = std::max(height, metrics.boundingRect(room, flags, cells[c]).height());
        }
        return height + 2 * kCellMargin;
    }

    void drawRow(const QStringList &cells, qreal top, qreal height, const QFont &font, int flags)
    {
        painter.setFont(font);
        qreal x = left;
        for (qsizetype c = 0; c < widths.size(); ++c) {
            const QRectF cell(x, top, widths[c], height);
            painter.drawRect(cell);
            const QRectF room = cell.adjusted(kCellMargin, kCellMargin, -kCellMargin, -kCellMargin);
            painter.save();
            painter.setClipRect(room);
            painter.drawText(room, flags, c < cells.size() ? cells[c] : QString());
            painter.restore();
            x += widths[c];
        }
    }
};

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
    const ExportTable table = withoutBidiControls(given);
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
    const QRectF page =
        QRectF(writer.pageLayout().paintRectPixels(kPointsPerInch))
            .translated(-writer.pageLayout().paintRectPixels(kPointsPerInch).topLeft());
    painter.setPen(QPen(Qt::black, kGrid));
    const QFont heading = pdfFont(18, true);
    painter.setFont(heading);
    const QRectF titleRect =
        painter.boundingRect(page, Qt::AlignTop | Qt::AlignLeft | Qt::TextWordWrap, title);
    painter.drawText(titleRect, Qt::AlignTop | Qt::AlignLeft | Qt::TextWordWrap, title);
    const QList<qreal> widths =
        columnWidths(table, pdfFont(8), pdfFont(8, true), page.width(), &writer);
    TablePainter tp{painter, widths, pdfFont(8), pdfFont(8, true), page.left()};
    const qreal headerHeight =
        std::min(tp.rowHeight(table.header, tp.bold, kHeaderFlags), page.height() / 2);
    qreal y = titleRect.bottom() + kTitleGap;
    tp.drawRow(table.header, y, headerHeight, tp.bold, kHeaderFlags);
    y += headerHeight;
    for (const QStringList &row : table.rows) {
        const qreal height =
            std::min(tp.rowHeight(row, tp.body, kTextFlags), page.height() - headerHeight);
        if (y + height > page.bottom()) {
            writer.newPage();
            y = page.top();
            tp.drawRow(table.header, y, headerHeight, tp.bold, kHeaderFlags);
            y += headerHeight;
        }
        tp.drawRow(row, y, height, tp.body, kTextFlags);
        y += height;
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
