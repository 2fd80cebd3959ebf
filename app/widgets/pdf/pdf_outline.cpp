/*
 * Gives a PDF an outline with one entry by appending an incremental update, leaving the bytes
 * already written as they are. The device passes writes on to its target, counts them and keeps
 * copies of the start and, after keepTail(), of the end. addPdfOutline() finds the trailer,
 * catalog and page tree in those copies and appends the new objects. So keepTail() has to be
 * called before the trailer is written, and addPdfOutline() after the whole PDF is.
 */
#include "widgets/pdf/pdf_outline.h"

#include <QRegularExpression>

#include <algorithm>
#include <cctype>

#include <optional>

namespace lumaret {

namespace {

struct Reference {
    int number = 0;
    int generation = 0;
};

// `key` goes into the pattern unescaped, which lets a caller pass a fragment such as the one for
// "/Kids [". For "/Root 5 0 R" the result is {5, 0}. Latin-1 maps each byte to one character, so
// binary data in the text does no harm.
std::optional<Reference> referenceAfter(const QByteArray &text, const char *key)
{
    const QRegularExpression pattern(QString::fromLatin1(key) +
                                     QStringLiteral("\\s*(\\d+)\\s+(\\d+)\\s+R"));
    const QRegularExpressionMatch m = pattern.match(QString::fromLatin1(text));
    if (!m.hasMatch())
        return std::nullopt;
    return Reference{m.captured(1).toInt(), m.captured(2).toInt()};
}

// The body of object `ref`, from its "obj" to its "endobj", as last written in the file: looked
// for in the kept tail first, then in the head, never across the gap between them.
std::optional<QByteArray> objectBody(const PdfOutlineDevice &device, Reference ref)
{
    const QByteArray head = QByteArray::number(ref.number) + ' ' + QByteArray::number(ref.generation) +
                            " obj";
    for (const QByteArray *part : {&device.tail(), &device.head()}) {
        // The loop below goes on only while `at` is above 0, because a start position of -1 would
        // make lastIndexOf() search from the end again.
        qsizetype at = part->lastIndexOf(head);
        // Not the tail of a larger number ("12 0 obj" inside "112 0 obj").
        while (at > 0 && std::isdigit(static_cast<unsigned char>(part->at(at - 1))))
            at = part->lastIndexOf(head, at - 1);
        if (at < 0)
            continue;
        const qsizetype start = at + head.size();
        // A header without its "endobj" in the same part ends the search; the other part is not
        // tried.
        const qsizetype end = part->indexOf("endobj", start);
        if (end < 0)
            return std::nullopt;
        return part->mid(start, end - start).trimmed();
    }
    return std::nullopt;
}

// A PDF text string: UTF-16BE with its byte-order mark, written in hex.
QByteArray pdfTextString(const QString &text)
{
    // "A" becomes <FEFF0041>. Hex needs no escaping of brackets or backslashes, and characters
    // outside the basic plane go through as their two surrogates.
    QByteArray bytes("\xFE\xFF", 2);
    for (const QChar c : text) {
        bytes.append(char(c.unicode() >> 8));
        bytes.append(char(c.unicode() & 0xFF));
    }
    return '<' + bytes.toHex().toUpper() + '>';
}

// An entry must be exactly 20 bytes, since readers find entries by multiplying: 10 digits of
// offset plus the 10 bytes that follow. Offset 1234 gives 0000001234.
QByteArray xrefEntry(qint64 offset)
{
    return QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
}

// The head keeps the first writes, where the writer puts its header, document information and
// catalog; a title of any length fits well within it.
constexpr qsizetype kHeadBytes = 1 << 20;

}  // namespace

PdfOutlineDevice::PdfOutlineDevice(QIODevice *target) : _target(target)
{
    open(QIODevice::WriteOnly);
}

void PdfOutlineDevice::keepTail()
{
    _inTail = true;
}

qint64 PdfOutlineDevice::writeData(const char *data, qint64 size)
{
    if (!_target)
        return -1;
    // Only what the target accepted is copied and counted, so a short write keeps _written equal
    // to the real number of bytes passed on.
    const qint64 done = _target->write(data, size);
    if (done <= 0)
        return done;
    // Bytes beyond the head's limit and before keepTail() are passed on without a copy. The chunk
    // that crosses the limit is cut: with 1048000 bytes held, 576 of the next 4096 are kept.
    if (_inTail)
        _tail.append(data, done);
    else if (_head.size() < kHeadBytes)
        _head.append(data, std::min<qint64>(done, kHeadBytes - _head.size()));
    _written += done;
    return done;
}

// Returns false with nothing written when a needed piece is not found or the catalog already has
// an outline. Only a failed final write can return false with part of the update in the file.
bool addPdfOutline(PdfOutlineDevice &device, const QString &title)
{
    const QByteArray &pdf = device.tail();
    const qsizetype trailerAt = pdf.lastIndexOf("trailer");
    const qsizetype startAt = pdf.lastIndexOf("startxref");
    if (trailerAt < 0 || startAt < trailerAt)
        return false;
    const QByteArray trailer = pdf.mid(trailerAt, startAt - trailerAt);
    // Skips the 9 letters of "startxref" and takes the next line, the offset of the existing
    // cross-reference table, which the new trailer names as /Prev.
    const QByteArray previous = pdf.mid(startAt + 9).trimmed().split('\n').value(0).trimmed();
    const QRegularExpressionMatch size =
        QRegularExpression(QStringLiteral("/Size\\s+(\\d+)")).match(QString::fromLatin1(trailer));
    const std::optional<Reference> root = referenceAfter(trailer, "/Root");
    const std::optional<Reference> info = referenceAfter(trailer, "/Info");
    if (!size.hasMatch() || !root || previous.isEmpty())
        return false;
    const std::optional<QByteArray> catalog = objectBody(device, *root);
    if (!catalog || !catalog->startsWith("<<") || !catalog->endsWith(">>") ||
        catalog->contains("/Outlines"))
        return false;
    const std::optional<Reference> pages = referenceAfter(*catalog, "/Pages");
    const std::optional<QByteArray> tree = pages ? objectBody(device, *pages) : std::nullopt;
    // The entry's destination is the first reference in /Kids: "/Kids [4 0 R 7 0 R]" gives 4 0.
    const std::optional<Reference> first = tree ? referenceAfter(*tree, "/Kids\\s*\\[") : std::nullopt;
    if (!first)
        return false;

    // /Size is one above the highest object number, so that number is free. With /Size 42 the
    // outline is object 42, its entry 43, and the new /Size is 44.
    const int outlines = size.captured(1).toInt();
    const auto ref = [](int number, int generation = 0) {
        return QByteArray::number(number) + ' ' + QByteArray::number(generation) + " R";
    };
    QByteArray update = pdf.endsWith('\n') ? QByteArray() : QByteArray("\n");
    // Offsets count from the first byte sent through the device, so they are right only if the
    // target was empty when the device began.
    const qint64 base = device.written();
    QList<qint64> offsets;
    const auto add = [&](int number, int generation, const QByteArray &body) {
        offsets.append(base + update.size());
        update += QByteArray::number(number) + ' ' + QByteArray::number(generation) + " obj\n" +
                  body + "\nendobj\n";
    };
    add(outlines, 0, "<< /Type /Outlines /First " + ref(outlines + 1) + " /Last " +
                         ref(outlines + 1) + " /Count 1 >>");
    add(outlines + 1, 0, "<< /Title " + pdfTextString(title) + " /Parent " + ref(outlines) +
                             " /Dest [" + ref(first->number, first->generation) +
                             " /XYZ null null null] >>");
    // The catalog keeps its number and its other keys: the closing ">>" is cut off and written
    // again after the two new keys. The newer table makes this copy replace the old one.
    add(root->number, root->generation,
        catalog->chopped(2).trimmed() + "\n/Outlines " + ref(outlines) + "\n/PageMode /UseOutlines\n>>");
    const qsizetype xrefAt = base + update.size();
    // Indexes follow the order of the add() calls above: 0 is the outline, 1 its entry, 2 the
    // catalog. The catalog gets a section of its own because its number does not adjoin the two
    // new ones.
    update += "xref\n" + QByteArray::number(root->number) + " 1\n" + xrefEntry(offsets[2]) +
              QByteArray::number(outlines) + " 2\n" + xrefEntry(offsets[0]) + xrefEntry(offsets[1]);
    update += "trailer\n<< /Size " + QByteArray::number(outlines + 2) + " /Root " +
              ref(root->number, root->generation) +
              (info ? " /Info " + ref(info->number, info->generation) : QByteArray()) +
              " /Prev " + previous + " >>\nstartxref\n" + QByteArray::number(xrefAt) + "\n%%EOF\n";
    // Goes straight to the target, so written() and tail() do not include the update; call this
    // once per device.
    QIODevice *target = device.target();
    return target && target->write(update) == update.size();
}

}  // namespace lumaret
