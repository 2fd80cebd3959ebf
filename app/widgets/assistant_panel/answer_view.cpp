/*
 * Turns a parsed answer into rich text in a QTextDocument and keeps the widget exactly as tall as
 * that text. The constructor parses the markup once; the document stays empty until a polish event
 * makes rebuild() write the blocks, and palette changes write them again because the colours are
 * stored in the text itself. Width flows in from resizeEvent(), which rewraps the text, and
 * fitHeight() turns the resulting document height into the widget's fixed height. Citations become
 * links whose numbers go back to the handler when clicked.
 */
#include "answer_view.h"

#include "l10n/app_localizations.h"
#include "theme.h"
#include "widgets/ui/formatters.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace lumaret {

namespace {

constexpr qreal kBodySize = 14;
constexpr qreal kHeadingSize = 16;
constexpr qreal kChipSize = 11.5;
constexpr qreal kLineHeightPercent = 145;
constexpr qreal kGap = 6;
constexpr qreal kMarkerColumn = 20;
constexpr qreal kNestedIndent = 18;
const QString kCiteScheme = QStringLiteral("cite");

QTextCharFormat bodyFormat(const AppColors &c, qreal size = kBodySize, int weight = 400)
{
    QTextCharFormat format;
    format.setFont(uiFont(size, weight), QTextCharFormat::FontPropertiesAll);
    format.setForeground(c.text);
    return format;
}

// An active chip carries its number in a link such as "cite:3", which the anchorClicked handler
// takes apart again. An inactive one gets no anchor, so it cannot be clicked, and is struck out.
QTextCharFormat chipFormat(const AppColors &c, const CitationChip &chip, int number)
{
    QTextCharFormat format = bodyFormat(c, kChipSize, 700);
    if (chip.active) {
        format.setForeground(c.accent);
        format.setBackground(c.accentSoft);
        format.setAnchor(true);
        format.setAnchorHref(kCiteScheme + u':' + QString::number(number));
    } else {
        format.setForeground(c.textTertiary);
        format.setFontStrikeOut(true);
    }
    return format;
}

void insertSpans(QTextCursor &cursor, const QList<AnswerSpan> &spans, const QTextCharFormat &base,
                 const AppColors &c, const CitedMessages &cited)
{
    for (const AnswerSpan &span : spans) {
        if (span.kind == AnswerSpan::Kind::Citation) {
            const CitationChip chip = citationChip(span, cited);
            // The -1 never reaches a link: a citation without a number yields an inactive chip,
            // and chipFormat() uses the number only for active ones.
            cursor.insertText(chip.text, chipFormat(c, chip, span.number.value_or(-1)));
            continue;
        }
        QTextCharFormat format = base;
        if (span.kind == AnswerSpan::Kind::Bold)
            format.setFontWeight(QFont::Bold);
        cursor.insertText(span.text, format);
    }
}

// The marker column is 20 wide; a marker that does not fit ("128.") widens it for its item so
// that the text never runs into the marker.
qreal markerColumnOf(const AnswerBlock &block)
{
    const qreal marker = QFontMetricsF(uiFont(kBodySize, 700)).horizontalAdvance(block.marker);
    // The 4 keeps a gap between marker and text. A marker 15.2 wide gives 16 + 4 = 20 and keeps
    // the normal column; one 16.3 wide gives 17 + 4 = 21 and widens it.
    return std::max(kMarkerColumn, std::ceil(marker) + 4);
}

QTextBlockFormat blockFormatOf(const AnswerBlock &block)
{
    QTextBlockFormat format;
    format.setLineHeight(kLineHeightPercent, QTextBlockFormat::ProportionalHeight);
    switch (block.kind) {
    case AnswerBlock::Kind::Gap:
        // Replaces the proportional height set above, so an empty block is 6 high and not a full
        // line of text.
        format.setLineHeight(kGap, QTextBlockFormat::FixedHeight);
        break;
    case AnswerBlock::Kind::Heading:
        format.setTopMargin(8);
        format.setBottomMargin(2);
        break;
    case AnswerBlock::Kind::Item: {
        // A hanging indent: the marker sits in its own column left of the item's text, and
        // wrapped lines line up with the text, not the marker.
        // Tab positions count from where the line starts.
        const qreal indent = block.indented ? kNestedIndent : 0;
        const qreal column = markerColumnOf(block);
        // For a nested item with a normal marker the left margin is 18 + 20 = 38 and the first
        // line starts 20 back, at 18. The tab stop, 20 further on, lands at 38, where the wrapped
        // lines begin.
        format.setLeftMargin(indent + column);
        format.setTextIndent(-column);
        format.setTabPositions({QTextOption::Tab(column, QTextOption::LeftTab)});
        break;
    }
    case AnswerBlock::Kind::Paragraph:
        break;
    }
    return format;
}

}  // namespace

CitationChip citationChip(const AnswerSpan &citation, const CitedMessages &cited)
{
    const QString blank = QStringLiteral(" ");
    const QString numbered = citation.number ? l10n::tr().assistantCitationNumber(*citation.number)
                                             : QStringLiteral("#") + citation.text;
    // A number the map does not hold has no message to open, so its chip is inactive. A message
    // whose date does not parse still opens, so it stays active and only its label falls back to
    // the number.
    if (!citation.number || !cited.contains(*citation.number))
        return {blank + numbered + blank, false};
    const std::optional<QDateTime> when = citedDateTime(cited.value(*citation.number));
    if (!when)
        return {blank + numbered + blank, true};
    return {blank + fmtDayShort(*when) + blank + fmtTime(*when) + blank, true};
}

AnswerView::AnswerView(const QString &answer, const CitedMessages &cited, CitationHandler onCitation,
                       QWidget *parent)
    : QTextBrowser(parent), _blocks(parseAnswer(answer)), _cited(cited), _onCitation(std::move(onCitation))
{
    setFrameShape(QFrame::NoFrame);
    // Without this the browser would try to load "cite:3" as a document on a click; anchorClicked
    // is emitted either way.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    // The widget is as tall as its text, so it has nothing to scroll, and a bar would take width
    // from the text and wrap it anew.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // No keyboard selection: it would draw a text cursor in an answer that cannot be edited.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    // Transparent on whatever card holds it; a style sheet here would stop the theme's palette
    // from reaching the view.
    viewport()->setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
        bool ok = false;
        const int number = url.path().toInt(&ok);
        // A link of another scheme or with a path that is not a number is ignored, as is a click
        // when no handler was given.
        if (url.scheme() == kCiteScheme && ok && _onCitation)
            _onCitation(number);
    });
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { fitHeight(); });
}

void AnswerView::rebuild()
{
    const AppColors &c = AppColorsX::c(this);
    // The document is emptied, not replaced, so the constructor's connection to its layout keeps
    // working.
    document()->clear();
    document()->setDefaultFont(uiFont(kBodySize));
    QTextCursor cursor(document());
    bool first = true;
    for (const AnswerBlock &block : _blocks) {
        const QTextCharFormat base = block.kind == AnswerBlock::Kind::Heading
                                         ? bodyFormat(c, kHeadingSize, 700)
                                         : bodyFormat(c);
        // An empty document already has one block. The first answer block takes it over; inserting
        // one would leave a blank line on top.
        if (first)
            cursor.setBlockFormat(blockFormatOf(block));
        else
            cursor.insertBlock(blockFormatOf(block), base);
        first = false;
        if (block.kind == AnswerBlock::Kind::Item) {
            QTextCharFormat marker = bodyFormat(c, kBodySize, 700);
            marker.setForeground(c.accent);
            // The tab moves the text to the stop set in blockFormatOf(), which is also where
            // wrapped lines start.
            cursor.insertText(block.marker + u'\t', marker);
        }
        insertSpans(cursor, block.spans, base, c, _cited);
    }
    fitHeight();
}

void AnswerView::fitHeight()
{
    const int height = int(std::ceil(document()->size().height()));
    // Setting the height can cause a resize, which calls this again; the comparison ends that
    // loop. The minimum is checked too, since a height that happens to match may not be fixed yet.
    if (height != this->height() || minimumHeight() != height)
        setFixedHeight(height);
}

QSize AnswerView::sizeHint() const
{
    return QSize(480, int(std::ceil(document()->size().height())));
}

QSize AnswerView::minimumSizeHint() const { return QSize(80, sizeHint().height()); }

bool AnswerView::event(QEvent *event)
{
    const QEvent::Type type = event->type();
    // Polish brings the first text, the palette events a new set of colours.
    if (type == QEvent::Polish || type == QEvent::PaletteChange ||
        type == QEvent::ApplicationPaletteChange)
        rebuild();
    return QTextBrowser::event(event);
}

void AnswerView::resizeEvent(QResizeEvent *event)
{
    QTextBrowser::resizeEvent(event);
    // The base class goes first so that the viewport has its new width. That width decides the
    // wrapping, and the wrapping the height, so fitHeight() comes last.
    document()->setTextWidth(viewport()->width());
    fitHeight();
}

}  // namespace lumaret
