/*
 * Keeps what is known about attachments by path, and decodes their pictures on a small thread
 * pool. A request for a picture looks in the cache first, then among the decodes under way, and
 * only then starts a worker. The worker runs nothing but decodeNow; its continuation runs on the
 * thread of the ThumbMemo instance, so the cache and the table of running decodes need no lock as
 * long as callers stay on that thread too.
 */
#include "screens/thread/thumb_memo.h"

#include "services/base/shared_future.h"
#include "services/base/worker.h"
#include "widgets/ui/picture_file.h"

#include <QCache>
#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <utility>

namespace lumaret {

ThumbMemo &ThumbMemo::instance()
{
    static ThumbMemo memo;
    return memo;
}

std::optional<std::optional<QString>> ThumbMemo::shown(const QString &path) const
{
    const auto found = _shown.constFind(path);
    if (found == _shown.cend())
        return std::nullopt;
    return *found;
}

void ThumbMemo::setShown(const QString &path, const std::optional<QString> &file)
{
    _shown.insert(path, file);
}

std::optional<double> ThumbMemo::ratio(const QString &path) const
{
    const auto found = _ratios.constFind(path);
    return found == _ratios.cend() ? std::nullopt : std::optional<double>(*found);
}

void ThumbMemo::setRatio(const QString &path, double ratio)
{
    // Written as a negation so that NaN is refused along with zero and negative values; ratio <= 0
    // would let it through.
    if (_ratios.contains(path) || !(ratio > 0))
        return;
    _ratios.insert(path, ratio);
    _unannounced.append(path);
    // Only the first path of a batch queues a call. Three ratios learned in one turn bring the
    // size to 1, 2 and 3, and the single announce carries all three.
    if (_unannounced.size() == 1)
        QMetaObject::invokeMethod(this, &ThumbMemo::announce, Qt::QueuedConnection);
}

void ThumbMemo::announce()
{
    // Emptied before the signal goes out: a ratio learned inside a slot then starts a new batch
    // with a call of its own.
    const QStringList paths = std::exchange(_unannounced, {});
    if (!paths.isEmpty())
        Q_EMIT ratiosLearned(paths);
}

namespace {

// The unit is KiB, and the cost given with each insert has to use the same one.
constexpr int kBudgetKiB = 96 * 1024;

QString pictureKey(const QString &file, int pixelWidth)
{
    // The width comes first and holds only digits, so the first @ ends it even when the file name
    // contains another.
    return QString::number(pixelWidth) + QLatin1Char('@') + file;
}

QCache<QString, ThumbPicture> &pictures()
{
    static QCache<QString, ThumbPicture> cache(kBudgetKiB);
    return cache;
}

// Decodes of camera pictures are heavy: at most half the cores decode at once, so that on two
// cores the interface thread always has one to itself while a capture waits for its pictures.
// At the ordinary priority: a capture waits for them.
QThreadPool *decodePool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(std::max(1, QThread::idealThreadCount() / 2));
        p->setObjectName(QStringLiteral("thumbnails"));
        // Waits for the running decodes while the application object is being destroyed, so that
        // none outlives it.
        qAddPostRoutine([] { decodePool()->waitForDone(); });
        return p;
    }();
    return pool;
}

QHash<QString, SharedFuture<ThumbPicture>> &inFlight()
{
    static QHash<QString, SharedFuture<ThumbPicture>> pending;
    return pending;
}

}  // namespace

std::optional<ThumbPicture> ThumbPictures::cached(const QString &file, int pixelWidth)
{
    if (const ThumbPicture *picture = pictures().object(pictureKey(file, pixelWidth)))
        return *picture;
    return std::nullopt;
}

ThumbPicture ThumbPictures::decodeNow(const QString &file, int pixelWidth)
{
    ThumbPicture out;
    out.image = decodePictureFile(file, pixelWidth);
    // A failed decode gives a null image and a ratio of 0. The check also keeps the division below
    // from a width of zero; a picture of 400 by 300 gives 0.75.
    if (out.image.isNull() || out.image.width() <= 0)
        return {};
    out.ratio = double(out.image.height()) / out.image.width();
    return out;
}

QFuture<ThumbPicture> ThumbPictures::decode(const QString &file, int pixelWidth)
{
    const QString key = pictureKey(file, pixelWidth);
    if (const ThumbPicture *picture = pictures().object(key))
        return QtFuture::makeReadyFuture(*picture);
    auto pending = inFlight().constFind(key);
    if (pending == inFlight().cend()) {
        QFuture<ThumbPicture> work =
            runInWorker(decodePool(), [file, pixelWidth] { return decodeNow(file, pixelWidth); })
                .then(&ThumbMemo::instance(), [key](ThumbPicture picture) {
                    // Removed on a failed decode as well. A null picture is not cached, so the
                    // next request for it tries the file again.
                    inFlight().remove(key);
                    // The cost is at least 1, so that tiny pictures count too. At 4 bytes a pixel,
                    // 540 by 720 costs 1518 KiB, and about 64 of them fit.
                    if (!picture.image.isNull())
                        pictures().insert(key, new ThumbPicture(picture),
                                          std::max<qsizetype>(1, picture.image.sizeInBytes() / 1024));
                    return picture;
                });
        // A decode that ended before its continuation was attached has finished already.
        if (work.isFinished())
            return work;
        // Reached only while the continuation still has to run. An entry inserted after it would
        // stay in the table, as nothing else removes it.
        pending = inFlight().insert(key, SharedFuture<ThumbPicture>(work, &ThumbMemo::instance()));
    }
    return pending->take();
}

}  // namespace lumaret
