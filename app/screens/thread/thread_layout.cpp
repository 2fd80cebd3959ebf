/*
 * Works out where the parts of a message item go, from the model's flags and the fonts, at one
 * width. item() measures a message on first request and stores the result by index, so reset() has
 * to supply the model and width before it is called. measure() stacks the parts downwards with a
 * running y; measureMedia() takes over the inside of a bubble with attachments. An image whose
 * proportions arrive later makes its messages stale, and forgetImage() drops just those.
 */
#include "thread_layout.h"

#include "screens/report/report_data_model.h"
#include "screens/thread/thread_rules.h"
#include "screens/thread/thumb_memo.h"
#include "theme.h"
#include "widgets/ui/formatters.h"

#include <QFontMetrics>
#include <QTextDocument>

namespace lumaret {

QFont ThreadLayout::textFont()
{
    return uiFont(13.5);
}

QFont ThreadLayout::separatorFont()
{
    return uiFont(11, 600);
}

QFont ThreadLayout::smallFont()
{
    return uiFont(11);
}

QString bubbleHtml(const QString &text, const QString &search)
{
    // Both branches must yield escaped HTML, because the result is parsed as rich text. pre-wrap
    // keeps the line breaks and runs of spaces that HTML would otherwise collapse.
    const QString body = search.isEmpty() ? text.toHtmlEscaped() : highlightHtml(text, search);
    return QStringLiteral("<div style=\"line-height:135%;white-space:pre-wrap\">%1</div>").arg(body);
}

void ThreadLayout::reset(const ThreadModel *model, int width)
{
    _model = model;
    _width = width;
    _cache.clear();
    _imageItems.clear();
}

bool ThreadLayout::forgetImage(const QString &path)
{
    const QList<int> items = _imageItems.values(path);
    // An index can occur twice here when a message shows the same image twice; removing it again
    // does nothing.
    for (const int index : items)
        _cache.remove(index);
    _imageItems.remove(path);
    return !items.isEmpty();
}

// The reference points into the hash, so it may dangle once another item is measured or forgotten.
// Callers that run other code meanwhile take a copy.
const ItemGeometry &ThreadLayout::item(int index)
{
    auto found = _cache.constFind(index);
    if (found == _cache.cend()) {
        found = _cache.insert(index, measure(index));
        for (const MediaBlock &b : found->media.blocks)
            if (b.type == MediaBlock::Type::Image)
                _imageItems.insert(_model->messages()[index].media[b.media].path, index);
    }
    return *found;
}

namespace {

// The laid-out size of a bubble's rich text at most maxWidth wide, shrunk to its longest line.
QSize textSize(const QString &html, int maxWidth)
{
    QTextDocument doc;
    doc.setDocumentMargin(0);
    doc.setDefaultFont(ThreadLayout::textFont());
    doc.setHtml(html);
    doc.setTextWidth(maxWidth);
    // Rounding up keeps the longest line from wrapping for want of a fraction of a pixel. The
    // lower bound of 1 gives an empty text a usable width.
    const int width = std::min(maxWidth, int(std::ceil(doc.idealWidth())));
    return {std::max(width, 1), int(std::ceil(doc.size().height()))};
}

}  // namespace

ItemGeometry ThreadLayout::measure(int index) const
{
    const ThreadMessage &m = _model->messages()[index];
    const ThreadModel::Flags flags = _model->flags(index);
    const bool sent = isSent(m);
    ItemGeometry g;
    const std::optional<QDateTime> when = stampDateTime(m.datetime);
    g.timeText = when ? fmtTime(*when) : QString();
    const QFontMetrics small(smallFont());
    const int timeWidth = g.timeText.isEmpty() ? 0 : small.horizontalAdvance(g.timeText) + kTimeGap;
    int y = spaceAbove(flags.continued);
    if (flags.newDay) {
        const int h = QFontMetrics(separatorFont()).height();
        g.separator = QRect(0, y + 16, _width, h);
        y += 16 + h + 8;
    }
    const QString sender = senderLabel(m);
    if (flags.showSender && !sent && !sender.isEmpty()) {
        g.sender = QRect(kSidePadding + 12, y, std::max(0, _width - 2 * kSidePadding - 12),
                         small.height());
        y += small.height() + 2;
    }
    // The time stands beside the bubble and takes its share first. At width 400 with a timeWidth
    // of 36, the bubble may be 400 - 32 - 36 = 332 wide. The floor of 40 leaves 16 for text after
    // the padding, so the text width stays positive in a very narrow view.
    const int room = std::max(40, _width - 2 * kSidePadding - timeWidth);
    const int bubbleMax = std::min(kMaxBubble, room);
    QSize text;
    if (m.media.isEmpty()) {
        g.html = bubbleHtml(m.text, _model->input().search);
        text = textSize(g.html, bubbleMax - 2 * kBubblePadX);
    } else {
        measureMedia(m, bubbleMax, g, text);
    }
    const QSize bubble(text.width() + 2 * kBubblePadX, text.height() + 2 * kBubblePadY);
    const int bubbleX = sent ? _width - kSidePadding - bubble.width() : kSidePadding;
    g.bubble = QRect(QPoint(bubbleX, y), bubble);
    const QPoint origin(bubbleX + kBubblePadX, y + kBubblePadY);
    if (!m.media.isEmpty()) {
        g.content = QRect(origin, text);
        // measureMedia gave the text's place relative to the content; here it becomes relative to
        // the item, while the blocks in g.media stay relative to the content.
        g.text.translate(origin);
    } else {
        // The line height puts its extra space under each line; half of it moves above the
        // text so that a line sits in the middle of its bubble.
        const int lead = qRound(QFontMetricsF(textFont()).height() * 0.35 / 2);
        g.text = QRect(origin + QPoint(0, lead), text);
    }
    if (timeWidth > 0) {
        // QRect::right() and bottom() name the last pixel inside, hence the + 1. timeWidth
        // includes the gap, so a sent message's time ends kTimeGap before its bubble.
        const int timeX = sent ? bubbleX - timeWidth : g.bubble.right() + 1 + kTimeGap;
        g.time = QRect(timeX, g.bubble.bottom() + 1 - small.height(), timeWidth - kTimeGap,
                       small.height());
    }
    // No space is added below the bubble; the next item brings its own through spaceAbove.
    g.height = y + bubble.height();
    return g;
}

// The attachments' blocks, and the text under them when it is more than the placeholder of the
// first attachment; the search never marks that text. content receives their size, g.text the
// text's place relative to the content.
void ThreadLayout::measureMedia(const ThreadMessage &m, int bubbleMax, ItemGeometry &g,
                                QSize &content) const
{
    const int room = bubbleMax - 2 * kBubblePadX;
    std::optional<QSize> text;
    // Without real text g.html stays empty, which tells the list to make no label.
    if (hasRealText(m.text, m.media)) {
        g.html = bubbleHtml(m.text, QString());
        text = textSize(g.html, room);
    }
    const ThumbMemo &memo = ThumbMemo::instance();
    g.media = mediaGeometry(m.media, text, room,
                            [&memo](const QString &path) { return memo.ratio(path); });
    for (const MediaBlock &b : std::as_const(g.media.blocks))
        if (b.type == MediaBlock::Type::Text)
            g.text = b.rect;
    content = g.media.size;
}

}  // namespace lumaret
