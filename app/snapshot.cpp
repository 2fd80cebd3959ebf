#include "snapshot.h"

#include "probed_application.h"
#include "services/backup/decrypted_cache.h"
#include "widgets/ui/widget_image.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace lumaret {

namespace {

constexpr qreal kPixelRatio = 2;


void finish(const QWidget *root, const QString &path)
{
    const QImage image = renderBoundary(root);
    const std::optional<QString> failure =
        image.isNull() ? std::optional<QString>(QStringLiteral("nothing to capture"))
                       : writePng(image, path);
    if (failure) {
        std::fprintf(stderr, "Lumaret: the capture could not be written to %s: %s\n",
                     qPrintable(path), qPrintable(*failure));
        endProcess(1);
    }
    endProcess(0);
}

}  // namespace

// The capture is all this run was for, and everything it wrote is already on disk: end here,
// without tearing down the window, the device polling and the media workers, whose shutdown
// could still fail and turn the status into a crash.
void endProcess(int status)
{
    if (StallProbe *probe = ProbedApplication::currentProbe())
        probe->finish();
    // Nothing decrypted outlives the run.
    removePrivateFilesOfProcess();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

QImage renderBoundary(const QWidget *root)
{
    if (!root)
        return {};
    auto *boundary = root->objectName() == QLatin1String(kSnapshotKey)
                         ? const_cast<QWidget *>(root)
                         : root->findChild<QWidget *>(QString::fromLatin1(kSnapshotKey));
    if (!boundary || boundary->size().isEmpty())
        return {};
    QImage image(boundary->size() * kPixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kPixelRatio);
    image.fill(Qt::transparent);
    renderAsShown(*boundary, image);
    return image;
}

std::optional<QString> writePng(const QImage &image, const QString &path)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return QStringLiteral("the image could not be encoded as PNG");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(bytes) != bytes.size() || !file.commit())
        return file.errorString();
    return std::nullopt;
}

void takeSnapshot(QWidget *root, const SnapshotSettings &settings)
{
    if (!settings.snapshotPath)
        return;
    const QString path = *settings.snapshotPath;
    QTimer::singleShot(settings.snapshotWait * 1000, root, [root, path] { finish(root, path); });
}

}  // namespace lumaret
