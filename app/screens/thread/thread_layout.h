#pragma once

#include "screens/thread/bubble_media_layout.h"
#include "screens/thread/thread_model.h"

#include <QFont>
#include <QHash>
#include <QMultiHash>
#include <QRect>
#include <QString>

namespace lumaret {

// Where the parts of one message item sit, relative to the item's top-left corner.
struct ItemGeometry {
    int height = 0;
    QRect separator;  // empty when the item starts no day
    QRect sender;     // empty without a sender line
    QRect bubble;
    QRect text;       // inside the bubble
    QRect time;
    QString html;     // the text as the bubble's label shows it; "" when it shows none
    QString timeText;
    QRect content;        // the attachments' area inside the bubble; empty without attachments
    MediaGeometry media;  // the attachments' blocks, relative to content's top-left corner
};

// Measures message items at one width and keeps them, so that only items that come into view
// are ever laid out. Cleared by a change of width, input or fonts. UI thread.
class ThreadLayout final {
public:
    static constexpr int kSidePadding = 16;
    static constexpr int kMaxBubble = 480;
    static constexpr int kBubblePadX = 12;
    static constexpr int kBubblePadY = 8;
    static constexpr int kTimeGap = 6;

    static QFont textFont();
    static QFont separatorFont();
    static QFont smallFont();

    void reset(const ThreadModel *model, int width);
    int width() const { return _width; }
    const ItemGeometry &item(int index);
    int height(int index) { return item(index).height; }
    int measuredCount() const { return int(_cache.size()); }
    // Forgets the measures of the messages that show this image, whose height is now known.
    // Returns whether any was forgotten.
    bool forgetImage(const QString &path);

private:
    ItemGeometry measure(int index) const;
    void measureMedia(const ThreadMessage &m, int bubbleMax, ItemGeometry &g, QSize &content) const;

    const ThreadModel *_model = nullptr;
    int _width = 0;
    QHash<int, ItemGeometry> _cache;
    QMultiHash<QString, int> _imageItems;  // measured messages by the path of an image they show
};

// The rich text of a bubble: the stored text with its line breaks kept and the search hits
// marked, at the bubbles' line height.
QString bubbleHtml(const QString &text, const QString &search);

}  // namespace lumaret
