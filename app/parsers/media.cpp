/*
 * Sorts attachments into audio, image, video or plain file, and finds the extension to handle them
 * by. attachmentExt() tries the path's own extension first, through fileExt(), lastComponent() and
 * usableExt(), then two fixed tables, by MIME type and by type identifier. mediaKind() stands
 * apart from those tables and weighs all three hints itself.
 */
#include "media.h"

#include <QHash>
#include <QSet>

namespace lumaret {

// The MIME type and the identifier may come in any case, but ext is compared as given: it must be
// lower case and without its dot, as fileExt() returns it.
QString mediaKind(const QString &ext, const QString &mimeType, const QString &uti)
{
    static const QSet<QString> audio = {"m4a", "caf", "amr", "opus", "mp3", "wav", "aac"};
    static const QSet<QString> image = {"jpg", "jpeg", "png", "heic", "heif",
                                        "gif", "webp", "tif", "tiff"};
    static const QSet<QString> video = {"mov", "mp4", "m4v", "3gp"};
    const QString mime = mimeType.toLower();
    const QString id = uti.toLower();
    // One matching hint is enough, and audio is tested first. An "mp4" file with the type
    // "audio/mp4" is therefore audio, although its extension is in the video set.
    if (mime.startsWith(QLatin1String("audio/")) || id.contains(QLatin1String("audio")) ||
        audio.contains(ext))
        return QStringLiteral("audio");
    if (mime.startsWith(QLatin1String("image/")) || id.contains(QLatin1String("image")) ||
        image.contains(ext))
        return QStringLiteral("image");
    // Identifiers are searched for "movie", which "com.apple.quicktime-movie" contains and
    // "public.mpeg-4" does not; the latter needs its MIME type or extension to count as video.
    if (mime.startsWith(QLatin1String("video/")) || id.contains(QLatin1String("movie")) ||
        video.contains(ext))
        return QStringLiteral("video");
    return QStringLiteral("file");
}

// A path without a slash is returned whole, and one that ends in a slash gives an empty text.
QString lastComponent(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

namespace {

// The longest extension usableExt() accepts, in UTF-16 units; a longer one is refused, not cut.
constexpr qsizetype kMaxExtLength = 16;

// The types a phone stores for attachments, and the extension each is handled by.
const QHash<QString, QString> &extByMimeType()
{
    // Keys must be lower case, since attachmentExt() lowers the type before looking it up. Several
    // types may share one extension, as "audio/mp4" and "audio/x-m4a" do.
    static const QHash<QString, QString> exts{
        {QStringLiteral("image/jpeg"), QStringLiteral("jpg")},
        {QStringLiteral("image/jpg"), QStringLiteral("jpg")},
        {QStringLiteral("image/png"), QStringLiteral("png")},
        {QStringLiteral("image/gif"), QStringLiteral("gif")},
        {QStringLiteral("image/webp"), QStringLiteral("webp")},
        {QStringLiteral("image/bmp"), QStringLiteral("bmp")},
        {QStringLiteral("image/heic"), QStringLiteral("heic")},
        {QStringLiteral("image/heif"), QStringLiteral("heif")},
        {QStringLiteral("image/tiff"), QStringLiteral("tiff")},
        {QStringLiteral("video/quicktime"), QStringLiteral("mov")},
        {QStringLiteral("video/mp4"), QStringLiteral("mp4")},
        {QStringLiteral("video/x-m4v"), QStringLiteral("m4v")},
        {QStringLiteral("video/3gpp"), QStringLiteral("3gp")},
        {QStringLiteral("audio/mp4"), QStringLiteral("m4a")},
        {QStringLiteral("audio/x-m4a"), QStringLiteral("m4a")},
        {QStringLiteral("audio/mpeg"), QStringLiteral("mp3")},
        {QStringLiteral("audio/aac"), QStringLiteral("aac")},
        {QStringLiteral("audio/amr"), QStringLiteral("amr")},
        {QStringLiteral("audio/x-caf"), QStringLiteral("caf")},
        {QStringLiteral("audio/wav"), QStringLiteral("wav")},
        {QStringLiteral("audio/x-wav"), QStringLiteral("wav")},
        {QStringLiteral("audio/ogg"), QStringLiteral("ogg")},
        {QStringLiteral("application/pdf"), QStringLiteral("pdf")},
        {QStringLiteral("text/plain"), QStringLiteral("txt")},
    };
    return exts;
}

// The same kind of table for Apple's type identifiers, also with lower-case keys. It is consulted
// last, when neither the name nor the MIME type has given an extension.
const QHash<QString, QString> &extByTypeIdentifier()
{
    static const QHash<QString, QString> exts{
        {QStringLiteral("public.jpeg"), QStringLiteral("jpg")},
        {QStringLiteral("public.png"), QStringLiteral("png")},
        {QStringLiteral("com.compuserve.gif"), QStringLiteral("gif")},
        {QStringLiteral("org.webmproject.webp"), QStringLiteral("webp")},
        {QStringLiteral("com.microsoft.bmp"), QStringLiteral("bmp")},
        {QStringLiteral("public.heic"), QStringLiteral("heic")},
        {QStringLiteral("public.heif"), QStringLiteral("heif")},
        {QStringLiteral("public.tiff"), QStringLiteral("tiff")},
        {QStringLiteral("com.apple.quicktime-movie"), QStringLiteral("mov")},
        {QStringLiteral("public.mpeg-4"), QStringLiteral("mp4")},
        {QStringLiteral("com.apple.m4v-video"), QStringLiteral("m4v")},
        {QStringLiteral("public.3gpp"), QStringLiteral("3gp")},
        {QStringLiteral("com.apple.m4a-audio"), QStringLiteral("m4a")},
        {QStringLiteral("public.mp3"), QStringLiteral("mp3")},
        {QStringLiteral("public.aac-audio"), QStringLiteral("aac")},
        {QStringLiteral("org.3gpp.adaptive-multi-rate-audio"), QStringLiteral("amr")},
        {QStringLiteral("com.apple.coreaudio-format"), QStringLiteral("caf")},
        {QStringLiteral("com.microsoft.waveform-audio"), QStringLiteral("wav")},
        {QStringLiteral("com.adobe.pdf"), QStringLiteral("pdf")},
        {QStringLiteral("public.plain-text"), QStringLiteral("txt")},
        {QStringLiteral("public.utf8-plain-text"), QStringLiteral("txt")},
    };
    return exts;
}

}  // namespace

// Returns the extension unchanged or nothing at all. Only ASCII letters and digits pass, so the
// tail of a name such as "notes.v2 final" is refused for its space.
QString usableExt(const QString &ext)
{
    if (ext.isEmpty() || ext.size() > kMaxExtLength)
        return {};
    for (const QChar c : ext) {
        const char16_t u = c.unicode();
        const bool plain = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
        if (!plain)
            return {};
    }
    return ext;
}

// The name wins over the declared types: "IMG_1.HEIC" gives "heic" even when the MIME type says
// JPEG. The result is empty when no hint is known, so callers must allow for that.
QString attachmentExt(const QString &path, const QString &mimeType, const QString &uti)
{
    if (QString own = usableExt(fileExt(path)); !own.isEmpty())
        return own;
    // Parameters ("; charset=...") and blanks are no part of the type.
    const QString mime = mimeType.section(u';', 0, 0).trimmed().toLower();
    // "image/JPEG; q=1" has become "image/jpeg" by now and gives "jpg". Both calls return the same
    // static hash, which is what makes comparing their iterators valid.
    if (const auto it = extByMimeType().constFind(mime); it != extByMimeType().constEnd())
        return *it;
    // value() gives an empty text for an identifier that is not in the table.
    return extByTypeIdentifier().value(uti.trimmed().toLower());
}

QString fileExt(const QString &path)
{
    // Cutting the folders off first keeps a dot in a folder name from counting: "a.b/c" has no
    // extension.
    const QString name = lastComponent(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // The text after the last dot, in lower case: "x.tar.GZ" gives "gz", and a name that ends in a
    // dot gives an empty text.
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

}  // namespace lumaret
