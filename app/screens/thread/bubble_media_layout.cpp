/*
 * Computes where a message's attachments and text sit, without creating widgets. Shown images come
 * first in a wrapping flow, the remaining attachments follow as a single column in their own
 * order, and the text goes last. A running bottom edge is handed from one stage to the next, while
 * the total width grows to the widest part. Blocks refer to attachments by index, so their order
 * here can differ from the order in the message.
 */
#include "screens/thread/bubble_media_layout.h"

#include "l10n/app_localizations.h"
#include "screens/report/report_labels.h"
#include "theme.h"

#include <QFontMetrics>

#include <algorithm>
#include <cmath>

namespace lumaret {

namespace bubble_media {

QFont missingFont()
{
    QFont font = uiFont(12.5);
    font.setItalic(true);
    return font;
}

QString missingText(const QString &kind)
{
    return l10n::tr().reportMissingMedia(mediaLabel(kind));
}

}  // namespace bubble_media

using namespace bubble_media;

bool isShownImage(const MediaItem &item)
{
    return item.kind == u"image" && !item.path.isEmpty();
}

int thumbHeight(std::optional<double> ratio, int width)
{
    if (!ratio)
        return qRound(0.75 * width);
    // The ratio is height over width. At width 260 a ratio of 2 would give 520 and is capped at
    // 325; with no ratio the height is 195.
    return qRound(std::clamp(*ratio * width, 0.0, 1.25 * width));
}

namespace {

// The images side by side, 4 apart, wrapping to a new run when the next one does not fit; each
// run as high as its highest image. Returns the bottom of the flow.
int flowImages(const QList<MediaItem> &media, int maxWidth,
               const std::function<std::optional<double>(const QString &)> &ratio,
               MediaGeometry &g)
{
    const auto shown = std::count_if(media.cbegin(), media.cend(), isShownImage);
    // The width depends on how many images are shown, not on maxWidth: a lone image gets 260,
    // several get 150 each.
    const int width = shown > 1 ? kNarrowImage : kWideImage;
    int x = 0;
    int top = 0;
    int runHeight = 0;
    for (int i = 0; i < media.size(); ++i) {
        if (!isShownImage(media[i]))
            continue;
        // The test x > 0 lets an image wider than maxWidth stay at the start of a run instead of
        // wrapping forever onto empty ones. With maxWidth 310, the second image ends at 154 + 150
        // = 304 and fits; the third would start at 308 and wraps.
        if (x > 0 && x + width > maxWidth) {
            top += runHeight + kImageGap;
            x = 0;
            runHeight = 0;
        }
        const int height = thumbHeight(ratio(media[i].path), width);
        g.blocks.append({MediaBlock::Type::Image, i, QRect(x, top, width, height)});
        g.size.setWidth(std::max(g.size.width(), x + width));
        runHeight = std::max(runHeight, height);
        x += width + kImageGap;
    }
    return top + runHeight;
}

QSize blockSize(const MediaItem &item, MediaBlock::Type type)
{
    switch (type) {
    case MediaBlock::Type::Audio:
        return {kAudioWidth, kAudioHeight};
    case MediaBlock::Type::File:
        return {kFileWidth, kFileHeight};
    default: {
        const QFontMetrics metrics(missingFont());
        return {kMissingIcon + kMissingGap + metrics.horizontalAdvance(missingText(item.kind)) + 1,
                std::max(kMissingIcon, metrics.height())};
    }
    }
}

}  // namespace

MediaGeometry mediaGeometry(const QList<MediaItem> &media, std::optional<QSize> text,
                            int maxWidth,
                            const std::function<std::optional<double>(const QString &)> &ratio)
{
    MediaGeometry g;
    const bool anyImage = std::any_of(media.cbegin(), media.cend(), isShownImage);
    int bottom = anyImage ? flowImages(media, maxWidth, ratio, g) : 0;
    // Without images the first block starts at 0; after images it gets the usual gap.
    bool first = !anyImage;
    for (int i = 0; i < media.size(); ++i) {
        const MediaItem &item = media[i];
        if (isShownImage(item))
            continue;
        // The path is tested first, so audio without a file becomes a missing line, not a voice
        // row.
        const MediaBlock::Type type = item.path.isEmpty() ? MediaBlock::Type::Missing
                                      : item.kind == u"audio" ? MediaBlock::Type::Audio
                                                              : MediaBlock::Type::File;
        const int top = first ? bottom : bottom + kBlockGap;
        first = false;
        const QSize size = blockSize(item, type);
        g.blocks.append({type, i, QRect(QPoint(0, top), size)});
        g.size.setWidth(std::max(g.size.width(), size.width()));
        bottom = top + size.height();
    }
    if (text) {
        // Text alone starts at 0. After one audio row, 40 high, it starts at 46, so a text 20 high
        // makes the total height 66.
        const int top = media.isEmpty() ? 0 : bottom + kBlockGap;
        g.blocks.append({MediaBlock::Type::Text, -1, QRect(QPoint(0, top), *text)});
        g.size.setWidth(std::max(g.size.width(), text->width()));
        bottom = top + text->height();
    }
    g.size.setHeight(bottom);
    return g;
}

}  // namespace lumaret
