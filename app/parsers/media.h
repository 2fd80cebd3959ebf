#pragma once

#include <QString>

namespace lumaret {

// "audio", "image", "video" or "file" for an attachment, from its MIME type, its uniform type
// identifier and its extension, in that order of trust. Null texts count as "".
QString mediaKind(const QString &ext, const QString &mimeType, const QString &uti);

// The lower-case extension of the last "/"-separated component of path; "" without a dot.
QString fileExt(const QString &path);

// The last "/"-separated component of path.
QString lastComponent(const QString &path);

}  // namespace lumaret
