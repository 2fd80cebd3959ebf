/*
 * Paints a dossier as an A4 PDF and moves it into place once it is complete. writeEvidencePdf
 * cleans the texts, opens the output file and hands the writer, the painter and the source of
 * screenshots to a DossierPainter. That class draws the cover, the index, one page per entry and
 * the notes, in this order, because the index prints page numbers planned before those pages
 * exist; the notes reuse the same plan. A running page count feeds the footers. Failure and
 * abandonment both leave by exception.
 */
#include "widgets/evidence_panel/evidence_pdf.h"

#include "l10n/app_localizations.h"
#include "widgets/pdf/table_pdf.h"
#include "services/base/fs_error.h"
#include "services/base/text_utils.h"
#include "services/evidence/evidence_pages.h"
#include "widgets/evidence_panel/pdf_paragraph.h"

#include <QImage>
#include <QImageReader>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

namespace lumaret {

namespace {

constexpr int kPdfDotsPerInch = 72;  // painter units are points
const QColor kTitleBlue(0x1F, 0x4E, 0x79);
const QColor kGreyText(0x4B, 0x55, 0x63);
const QColor kHeaderFill(0xE5, 0xED, 0xF5);
const QColor kCoverRule(0xD1, 0xD5, 0xDB);
const QColor kOwnFill(0xE6, 0xF2, 0xE1);
constexpr qreal kFooterPoints = 7.5;
constexpr qreal kCellPoints = 8;
// Widths of the index and notes columns; the one at zero takes the rest of the line.
const QList<qreal> kIndexWidths = {24, 54, 32, 50, 62, 92, 0, 28};
const QList<qreal> kNotesWidths = {26, 90, 0, 30};

// Gives the column written as zero what the fixed ones leave. On a line of 511 points the index
// widths add up to 342, so the excerpt gets 169; the notes widths add up to 146, so the
// explanation gets 365. A list may hold one zero at most, as a second would receive the whole
// remainder too.
QList<qreal> filledWidths(const QList<qreal> &widths, qreal line)
{
    qreal fixed = 0;
    for (qreal w : widths)
        fixed += w;
    QList<qreal> out = widths;
    for (qreal &w : out) {
        if (w == 0)
            w = line - fixed;
    }
    return out;
}

// One dossier being painted: the page rectangle, the page count and the parts of each page.
class DossierPainter final {
public:
    // Fields are initialised in the order of their declaration: both tables need _page and _t,
    // which must stay declared before them. The writer, the painter and the document are held by
    // reference and must outlive this object.
    DossierPainter(QPdfWriter &writer, QPainter &painter, const EvidencePdfDocument &doc,
                   EvidenceShotSource shots)
        : _writer(writer), _painter(painter), _doc(doc), _shots(std::move(shots)), _t(*doc.texts),
          _page(QPointF(0, 0), writer.pageLayout().paintRect(QPageLayout::Point).size()),
          _index(filledWidths(kIndexWidths, _page.width()), &writer, _t.textDirection()),
          _notes(filledWidths(kNotesWidths, _page.width()), &writer, _t.textDirection()),
          _footerHeight(QFontMetricsF(pdfFont(kFooterPoints), &writer).height())
    {
    }

    // The planned page numbers hold only while nothing puts a page between the index and the item
    // pages.
    int paint()
    {
        cover();
        const EvidencePagePlan plan = indexPages();
        for (qsizetype i = 0; i < _doc.entries.size(); ++i)
            itemPage(int(i) + 1);
        notes(plan);
        return _pageNo;
    }

private:
    qreal bottom() const { return _page.bottom() - _footerHeight; }

    // Page breaks must go through here, or _pageNo falls behind the writer. The footer of the page
    // being left has to be drawn before, since it prints _pageNo.
    void newPage()
    {
        _writer.newPage();
        ++_pageNo;
    }

    void footer(const QString &left)
    {
        const QRectF line(_page.left(), _page.bottom() - _footerHeight, _page.width(), _footerHeight);
        _painter.setFont(pdfFont(kFooterPoints));
        _painter.setPen(kGreyText);
        _painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, left);
        _painter.drawText(line, Qt::AlignRight | Qt::AlignVCenter, _t.evidencePdfPage(_pageNo));
    }

    // Returns the y just under the paragraph, so that calls chain by adding their gap to the
    // result. It does not look for the bottom of the page.
    qreal text(qreal y, const QString &s, const QFont &font, const QColor &color, qreal spacing = 0)
    {
        const PdfParagraph para(s, font, _page.width(), spacing, &_writer, _t.textDirection());
        _painter.setPen(color);
        para.draw(_painter, QPointF(_page.left(), y));
        return y + para.height();
    }

    void cover()
    {
        qreal y = _page.top() + 90;
        y = text(y, _t.evidencePdfTitle(), pdfFont(26, true), kTitleBlue) + 10;
        y = text(y, _t.evidencePdfWith(_doc.titles), pdfFont(14), Qt::black) + 14;
        if (_doc.dateRange)
            y = text(y, *_doc.dateRange, pdfFont(11), kGreyText) + 4;
        y = text(y, _t.evidencePdfMade(_doc.madeOn), pdfFont(11), kGreyText) + 16;
        _painter.setPen(QPen(kCoverRule, 1));
        _painter.drawLine(QPointF(_page.left(), y), QPointF(_page.right(), y));
        text(y + 10, _t.evidencePdfNote(), pdfFont(10), Qt::black, 3);
        footer(_t.evidencePdfFooter());
    }

    QStringList indexCells(int number, const EvidencePdfEntry &e, int page) const
    {
        return {QString::number(number), e.date, e.time, e.source, e.author, e.theme, e.excerpt,
                QString::number(page)};
    }

    EvidencePagePlan indexPages()
    {
        const QStringList header = _t.evidencePdfColumns().split(u'|');
        const QFont bold = pdfFont(kCellPoints, true);
        const qreal headerHeight = _index.rowHeight(header, bold, true);
        // Laid out for its height alone, with the font, width and gap of 10 that startPage uses;
        // if the two drift apart, rows planned for a page no longer fit on it.
        const qreal heading = PdfParagraph(_t.evidencePdfSummary(), pdfFont(14, true),
                                           _page.width(), 0, &_writer, _t.textDirection())
                                  .height() + 10;
        const qreal limit = bottom() - 4;
        const qreal room = limit - heading - headerHeight;
        QList<double> heights;
        QList<int> pages;
        // The page column's text has at most as many digits as the last page number.
        const int widest = int(_doc.entries.size()) * 2 + 2;
        // The final page numbers depend on the row heights, and the heights on the cells' texts,
        // so rows are measured with a number at least as wide. With 60 entries it is 122: three
        // digits, even where a shorter number ends up printed.
        for (qsizetype i = 0; i < _doc.entries.size(); ++i) {
            const QStringList cells = indexCells(int(i) + 1, _doc.entries[i], widest);
            heights.append(_index.rowHeight(cells, pdfFont(kCellPoints)));
            // A row higher than an empty page's room cannot stay whole; the pages it spreads over
            // push back the item pages that follow.
            pages.append(heights.last() > room ? _index.rowPages(cells, pdfFont(kCellPoints), room)
                                               : 1);
        }
        const EvidencePagePlan plan = EvidencePagePlan::measure(heights, room, pages);
        const auto startPage = [&](bool first) {
            newPage();
            const qreal y = text(_page.top(), first ? _t.evidencePdfSummary() : _t.evidencePdfSummaryMore(),
                                 pdfFont(14, true), kTitleBlue) + 10;
            return _index.drawRow(_painter, y, headerHeight, header, bold, {kHeaderFill}, true);
        };
        const auto nextPage = [&] {
            footer(_t.evidencePdfFooter());
            return startPage(false);
        };
        int first = 0;
        for (qsizetype k = 0; k < plan.rowsPerPage().size(); ++k) {
            qreal y = startPage(k == 0);
            const qreal freshTop = y;
            for (int r = first; r < first + plan.rowsPerPage()[k]; ++r) {
                const EvidencePdfEntry &e = _doc.entries[r];
                // One fill for each of the eight columns. The tint is set afterwards at position
                // 5, the theme, so there it wins over the green of the user's own message.
                QList<QColor> fills(8, e.own ? kOwnFill : QColor());
                if (e.tint)
                    fills[5] = QColor::fromRgba(*e.tint);
                const QStringList cells = indexCells(r + 1, e, plan.itemPage(r + 1));
                // This must be the same test as in the measuring loop: a row counted as one page
                // but spread over two would shift the later pages away from the numbers already
                // printed.
                y = heights[r] > room ? _index.flowRow(_painter, y, limit, freshTop, cells,
                                                       pdfFont(kCellPoints), fills, nextPage)
                                      : _index.drawRow(_painter, y, heights[r], cells,
                                                       pdfFont(kCellPoints), fills);
            }
            first += plan.rowsPerPage()[k];
            footer(_t.evidencePdfFooter());
        }
        return plan;
    }

    void itemPage(int number)
    {
        newPage();
        const qreal y = text(_page.top(), _t.evidencePdfNumber(number), pdfFont(11, true),
                             kTitleBlue) + 8;
        const QRectF room(_page.left(), y, _page.width(), bottom() - 6 - y);
        // The source counts from zero, the printed number from one. An empty path or an unreadable
        // image still leaves a page with its number and footer, so the planned numbering holds.
        const std::optional<QString> shot = _shots(number - 1);
        if (!shot)
            throw EvidencePdfStopped();
        const QString &path = *shot;
        if (!path.isEmpty() && room.height() > 0) {
            QImageReader reader(path, "png");
            const QImage image = reader.read();
            if (!image.isNull()) {
                // Scales up as well as down. An image of 1000 by 2000 in a room of 511 by 700
                // takes the smaller ratio, 0.35, and becomes 350 by 700, centred with 80.5 points
                // on either side.
                QSizeF size = QSizeF(image.size()).scaled(room.size(), Qt::KeepAspectRatio);
                QRectF target(QPointF(0, 0), size);
                target.moveCenter(room.center());
                _painter.drawImage(target, image);
                _painter.setPen(QPen(Qt::black, 1));
                _painter.setBrush(Qt::NoBrush);
                _painter.drawRect(target);
            }
        }
        footer(_t.evidencePdfFooter());
    }

    void notes(const EvidencePagePlan &plan)
    {
        newPage();
        qreal y = text(_page.top(), _t.evidencePdfNotesTitle(), pdfFont(14, true), kTitleBlue) + 6;
        y = text(y, _t.evidencePdfNotesIntro(), pdfFont(9.5), Qt::black, 2) + 10;
        const QStringList header = _t.evidencePdfNotesColumns().split(u'|');
        const QFont bold = pdfFont(kCellPoints, true);
        const qreal headerHeight = _notes.rowHeight(header, bold, true);
        y = _notes.drawRow(_painter, y, headerHeight, header, bold, {kHeaderFill}, true);
        const qreal limit = bottom() - 6;
        const auto nextPage = [&] {
            footer(_t.evidencePdfNotesFooter());
            newPage();
            return _notes.drawRow(_painter, _page.top(), headerHeight, header, bold, {kHeaderFill},
                                  true);
        };
        // Continuation pages carry the column header without the title and introduction, so this
        // must match where nextPage leaves off.
        const qreal freshTop = _page.top() + headerHeight;
        for (qsizetype i = 0; i < _doc.entries.size(); ++i) {
            const QStringList cells = {QString::number(i + 1), _doc.entries[i].theme,
                                       _doc.entries[i].why, QString::number(plan.itemPage(int(i) + 1))};
            y = _notes.flowRow(_painter, y, limit, freshTop, cells, pdfFont(kCellPoints), {},
                               nextPage);
        }
        footer(_t.evidencePdfNotesFooter());
    }

    QPdfWriter &_writer;
    QPainter &_painter;
    const EvidencePdfDocument &_doc;
    EvidenceShotSource _shots;
    const AppLocalizations &_t;
    QRectF _page;
    PdfTable _index;
    PdfTable _notes;
    qreal _footerHeight;
    // A new QPdfWriter already has its first page open, and the cover uses it without calling
    // newPage.
    int _pageNo = 1;
};

// The document's texts as the screen shows them: a name or message from the backup keeps no
// bidirectional control, which would reorder what the dossier prints around it; only the isolates
// set around the conversations' titles stay, for the layout.
EvidencePdfDocument asShown(EvidencePdfDocument doc)
{
    doc.titles = withOnlyIsolates(std::move(doc.titles));
    if (doc.dateRange)
        doc.dateRange = withoutBidiControls(std::move(*doc.dateRange));
    doc.madeOn = withoutBidiControls(std::move(doc.madeOn));
    // The screenshot is not among the cleaned fields: it is a path to open, and dropping a
    // character could name another file.
    for (EvidencePdfEntry &e : doc.entries) {
        for (QString *text : {&e.date, &e.time, &e.source, &e.author, &e.theme, &e.excerpt, &e.why})
            *text = withoutBidiControls(std::move(*text));
    }
    return doc;
}

}  // namespace

int writeEvidencePdf(const QString &path, const EvidencePdfDocument &given,
                     const EvidenceShotSource &shots, const EvidenceCommitGate &gate)
{
    const EvidencePdfDocument document = asShown(given);
    // QSaveFile writes to a temporary file and replaces the target at commit(). An exception
    // before that destroys it uncommitted, which drops the temporary file and leaves an older
    // dossier as it was. It is declared before the writer and the painter, so it outlives them.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileSystemError(file.errorString(), path);
    QPdfWriter writer(&file);
    writer.setResolution(kPdfDotsPerInch);
    writer.setCreator(QStringLiteral("Lumaret"));
    writer.setTitle(document.texts->evidencePdfTitle());
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(42, 40, 42, 26), QPageLayout::Point));
    QPainter painter(&writer);
    if (!painter.isActive())
        throw FileSystemError(QStringLiteral("PDF impossible à écrire"), path);
    painter.setLayoutDirection(document.texts->textDirection());
    EvidenceShotSource source = shots;
    // This fallback returns a value for whatever index it is given, so it cannot abandon the
    // dossier.
    if (!source) {
        source = [&document](qsizetype i) {
            return std::optional<QString>(document.entries.value(i).screenshot);
        };
    }
    const int pages = DossierPainter(writer, painter, document, std::move(source)).paint();
    // Ending the painter completes the PDF in the file; a commit before it would put an unfinished
    // document in place.
    if (!painter.end())
        throw FileSystemError(file.errorString(), path);
    // Three outcomes: nullopt when the gate gave up without committing, false when the move
    // failed, true when the dossier is in place. The first two throw different types, so a caller
    // can tell an abandoned build from a file that cannot be written.
    const std::optional<bool> kept = gate ? gate([&file] { return file.commit(); })
                                          : std::optional<bool>(file.commit());
    if (!kept)
        throw EvidencePdfStopped();
    if (!*kept)
        throw FileSystemError(file.errorString(), path);
    return pages;
}

}  // namespace lumaret
