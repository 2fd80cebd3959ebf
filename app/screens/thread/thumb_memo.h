#pragma once

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumaret {

// What the thread has learned about its image attachments, keyed by the attachment's path, for
// the whole run of the program (never cleared, also not when another backup opens): the file the
// interface draws for it (or that there is none), and the picture's height divided by its width.
// With both known, a thumbnail built again shows at once at its final height. UI thread only.
class ThumbMemo final : public QObject {
    Q_OBJECT
public:
    static ThumbMemo &instance();

    // The outer optional says whether the displayable file is known; the inner one is none when
    // the attachment has no displayable file.
    std::optional<std::optional<QString>> shown(const QString &path) const;
    void setShown(const QString &path, const std::optional<QString> &file);
    std::optional<double> ratio(const QString &path) const;
    // Learns a ratio once; later values for the same path are ignored. The ratio is known at
    // once; the change is announced on a later turn of the event loop.
    void setRatio(const QString &path, double ratio);
    // Shapes are learned that ratiosLearned has not told yet: a list laid out now may still show
    // a placeholder's shape for one of them.
    bool announcing() const { return !_unannounced.isEmpty(); }

Q_SIGNALS:
    // Thumbnails of these paths change their height. Sent from the event loop, once for every
    // ratio learned since the last time, never from inside setRatio: a ratio is often learned in
    // a continuation that runs at once, in the middle of a list building or painting its rows.
    void ratiosLearned(const QStringList &paths);

private:
    void announce();

    QHash<QString, std::optional<QString>> _shown;
    QHash<QString, double> _ratios;
    QStringList _unannounced;
};

// A picture decoded for a thumbnail, and the proportions of the picture it shows.
struct ThumbPicture {
    QImage image;  // null when the file cannot be decoded
    double ratio = 0;  // height / width as displayed
};

// Pictures decoded at a given pixel width (their height following their proportions), never at
// full size, on a worker. Decoded pictures are shared by every thumbnail of the same file and
// width and kept within a memory budget; requests in flight are shared too, every caller getting
// a future of its own (finished already when the picture is known: its continuations run at once
// in the caller). UI thread only.
class ThumbPictures final {
public:
    ThumbPictures() = delete;

    static std::optional<ThumbPicture> cached(const QString &file, int pixelWidth);
    static QFuture<ThumbPicture> decode(const QString &file, int pixelWidth);
    // Decodes on the calling thread; for the worker and for tests.
    static ThumbPicture decodeNow(const QString &file, int pixelWidth);
};

}  // namespace lumaret
