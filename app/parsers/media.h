#pragma once

#include <QString>

namespace lumaret {

// "audio", "image", "video" or "file" for an attachment, from its MIME type, its uniform type
// identifier and its extension, in that order of trust. Null texts count as "".
QString mediaKind(const QString &ext, const QString &mimeType, const QString &uti);

// The lower-case extension of the last "/"-separated component of path; "" without a dot.
QString fileExt(const QString &path);

// The extension an attachment stored at path is handled by (its thumbnail, its opening, the name
// of its copies): the name's own when it is usable (1 to 16 ASCII letters and digits), else the
// one its stored MIME type or, failing that, its uniform type identifier names; "" when none
// does. A sender chooses the name; the type was set by the phone.
QString attachmentExt(const QString &path, const QString &mimeType, const QString &uti);

// ext when it is usable as above, else "".
QString usableExt(const QString &ext);

// The last "/"-separated component of path.
QString lastComponent(const QString &path);

}  // namespace lumaret
