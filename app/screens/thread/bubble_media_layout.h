#pragma once

#include "parsers/rows.h"

#include <QFont>
#include <QList>
#include <QRect>
#include <QSize>

#include <functional>
#include <optional>

// Where the attachments of a message sit inside its bubble: the images in a wrapping flow, then
// one block per other attachment (voice-message row, file tile, or the line of an attachment that
// is not in the backup), then the message's text. Pure geometry shared by the bubble's widgets,
// the thread's layout and the tests. UI thread (measures with fonts).

namespace lumaret {

struct MediaBlock {
    enum class Type { Image, Audio, File, Missing, Text };
    Type type = Type::Text;
    int media = -1;  // index into the message's attachments; -1 for the text
    QRect rect;      // relative to the content's top-left corner
    friend bool operator==(const MediaBlock &, const MediaBlock &) = default;
};

struct MediaGeometry {
    QSize size;
    QList<MediaBlock> blocks;
};

namespace bubble_media {
inline constexpr int kWideImage = 260;
inline constexpr int kNarrowImage = 150;
inline constexpr int kImageGap = 4;
inline constexpr int kBlockGap = 6;
inline constexpr int kAudioWidth = 270;
inline constexpr int kAudioHeight = 40;
inline constexpr int kFileWidth = 260;
inline constexpr int kFileHeight = 54;
inline constexpr int kMissingIcon = 16;
inline constexpr int kMissingGap = 6;

// The italic font of the missing-attachment line.
QFont missingFont();
// The text of that line for an attachment of this kind.
QString missingText(const QString &kind);
}  // namespace bubble_media

// The images the flow shows: those whose kind is "image" and whose file is in the backup.
bool isShownImage(const MediaItem &item);
// The height of a thumbnail of this width: the ratio times the width, at most 1.25 times the
// width, when the ratio is known; else three quarters of the width.
int thumbHeight(std::optional<double> ratio, int width);

// ratio gives the learned proportions of an image by its path; text is the size of the message's
// text, none when the bubble shows no text. maxWidth bounds the flow of images.
MediaGeometry mediaGeometry(const QList<MediaItem> &media, std::optional<QSize> text,
                            int maxWidth,
                            const std::function<std::optional<double>(const QString &)> &ratio);

}  // namespace lumaret
