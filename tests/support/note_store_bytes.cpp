/*
 * Builds a stored note from the inside out. The pb helpers encode numbers and length-prefixed
 * fields; runs and history become fields of the note, which is then wrapped in a document and a
 * store message. Each length precedes its content, so an inner message must be complete before it
 * is wrapped.
 */
#include "note_store_bytes.h"

#include "gzip_bytes.h"

namespace lumaret::test {

QByteArray pbVarint(quint64 value)
{
    QByteArray out;
    // Seven bits at a time, lowest first, the high bit meaning more follow: 300 becomes AC 02. The
    // loop runs at least once, so 0 still gives one byte.
    do {
        quint8 byte = value & 0x7F;
        value >>= 7;
        if (value)
            byte |= 0x80;
        out.append(char(byte));
    } while (value);
    return out;
}

QByteArray pbVarintField(int number, quint64 value)
{
    return pbVarint(quint64(number) << 3) + pbVarint(value);
}

QByteArray pbBytesField(int number, const QByteArray &bytes)
{
    // The low three bits hold wire type 2, length-delimited: field 2 gives the key byte 0x12.
    return pbVarint((quint64(number) << 3) | 2) + pbVarint(quint64(bytes.size())) + bytes;
}

namespace {

QByteArray runBytes(const NoteRun &run)
{
    QByteArray out = pbVarintField(1, quint64(run.length));
    out += pbBytesField(2, pbVarintField(1, quint64(run.style)));  // paragraph style
    if (!run.attachmentId.isEmpty())
        out += pbBytesField(12, pbBytesField(1, run.attachmentId.toUtf8()) +
                                    pbBytesField(2, run.attachmentType.toUtf8()));
    return out;
}

// The note's edit history: the replica's character ranges and its clock, which the reader
// skips.
QByteArray historyBytes(int length)
{
    const QByteArray id = pbVarintField(1, 0) + pbVarintField(2, 0);
    QByteArray out = pbBytesField(3, pbBytesField(1, id) + pbVarintField(2, quint64(length)) +
                                         pbBytesField(3, id) + pbVarintField(5, 1));
    out += pbBytesField(4, pbBytesField(1, pbBytesField(1, QByteArray(16, '\x5A')) +
                                               pbBytesField(2, pbVarintField(1, 7))));
    return out;
}

}  // namespace

QByteArray noteStoreMessage(const QString &text, const QList<NoteRun> &runs)
{
    // Lengths count UTF-16 units although the text is stored as UTF-8: "é" has length 1 but takes
    // two bytes.
    QByteArray note = pbBytesField(2, text.toUtf8()) + historyBytes(int(text.size()));
    if (runs.isEmpty())
        note += pbBytesField(5, runBytes({int(text.size()), 0, {}, {}}));
    for (const NoteRun &run : runs)
        note += pbBytesField(5, runBytes(run));
    const QByteArray document = pbVarintField(1, 0) + pbVarintField(2, 0) + pbBytesField(3, note);
    return pbVarintField(1, 0) + pbBytesField(2, document);
}

QByteArray noteStoreData(const QString &text, const QList<NoteRun> &runs)
{
    return gzipBytes(noteStoreMessage(text, runs));
}

}  // namespace lumaret::test
