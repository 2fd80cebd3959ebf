#pragma once

#include <QByteArray>
#include <QString>

namespace lumaret {

// Text of an iMessage whose plain text column is empty, taken from its archived rich-text blob
// (the message table's attributedBody). The blob is not parsed as a whole: length-prefixed
// strings (0x2B, then a length) are scanned for and the longest one that reads as message text
// wins; without any, the longest readable byte run. Never throws; "" when nothing fits.
QString decodeAttributedBody(const QByteArray &bytes);

// Whether a decoded string reads as message text rather than an archiver class or key name.
bool _looksLikeText(const QString &s);

// The longest run of printable bytes that decodes as UTF-8 and reads as text.
QString _fallbackLongestRun(const QByteArray &bytes);

}  // namespace lumaret
