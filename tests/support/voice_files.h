#pragma once

#include <QByteArray>

namespace lumaret::test {

// Voice-message files in the layouts phones write, for formats ffmpeg can decode but not write.

// A Core Audio file (as the Messages app records) holding the AAC frames of an ADTS stream: the
// description, the magic cookie (an MPEG-4 elementary-stream descriptor), the packet table and
// the data. Empty when adts is no ADTS stream.
QByteArray cafFromAdts(const QByteArray &adts);

// An AMR narrow-band file ("#!AMR\n", then 4.75 kbit/s frames) of about this many seconds.
QByteArray amrNarrowBand(double seconds);

}  // namespace lumaret::test
