#include "media.h"

#include <QSet>

namespace lumaret {

QString mediaKind(const QString &ext, const QString &mimeType, const QString &uti)
{
    static const QSet<QString> audio = {"m4a", "caf", "amr", "opus", "mp3", "wav", "aac"};
    static const QSet<QString> image = {"jpg", "jpeg", "png", "heic", "heif",
                                        "gif", "webp", "tif", "tiff"};
    static const QSet<QString> video = {"mov", "mp4", "m4v", "3gp"};
    const QString mime = mimeType.toLower();
    const QString id = uti.toLower();
    if (mime.startsWith(QLatin1String("audio/")) || id.contains(QLatin1String("audio")) ||
        audio.contains(ext))
        return QStringLiteral("audio");
    if (mime.startsWith(QLatin1String("image/")) || id.contains(QLatin1String("image")) ||
        image.contains(ext))
        return QStringLiteral("image");
    if (mime.startsWith(QLatin1String("video/")) || id.contains(QLatin1String("movie")) ||
        video.contains(ext))
        return QStringLiteral("video");
    return QStringLiteral("file");
}

QString lastComponent(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

QString fileExt(const QString &path)
{
    const QString name = lastComponent(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

}  // namespace lumaret
