/*
 * Cleans untrusted names in layers: pathSafeName drops characters, exportFileName also drops
 * leading dots and falls back when nothing usable is left, and exportTarget applies that to a
 * path's last component.
 */
#include "services/base/file_names.h"

namespace lumaret {

namespace {

bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
           isBidiControl(c);
}

// Extensions longer than this are no real file type.
constexpr qsizetype kMaxExtensionLength = 16;

}  // namespace

QString plainExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // Also covers a name without a dot, where lastIndexOf gives -1.
    if (dot <= 0 || name.size() - dot - 1 > kMaxExtensionLength || dot == name.size() - 1)
        return {};
    for (const QChar c : QStringView(name).sliced(dot + 1)) {
        if (!c.isLetterOrNumber())
            return {};
    }
    return name.sliced(dot);
}

QString pathSafeName(const QString &name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        if (!isControl(c.unicode()) && c != u'/')
            out.append(c);
    }
    // Tested after the removal, since dropping a character can leave "..", as with "./.".
    return out == u"." || out == u".." ? QString() : out;
}

QString exportFileName(const QString &name, const QString &fallback, qsizetype maxBytes)
{
    const QString last = pathSafeName(name.section(u'/', -1));
    // A name starting with a dot would be hidden in the user's folder.
    qsizetype dots = 0;
    while (dots < last.size() && last[dots] == u'.')
        ++dots;
    const QString shown = last.sliced(dots);
    // Measured in bytes: 100 characters of three bytes each make 300, past the default 255, so the
    // fallback is used.
    if (!shown.isEmpty() && shown.toUtf8().size() <= maxBytes)
        return shown;
    return fallback + plainExtension(shown);
}

QString exportTarget(const QString &path, const QString &fallback)
{
    // Without a slash this is -1, so the folder part is empty and the whole path is the name.
    const qsizetype slash = path.lastIndexOf(u'/');
    return path.left(slash + 1) + exportFileName(path.mid(slash + 1), fallback);
}

}  // namespace lumaret
