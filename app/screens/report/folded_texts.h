#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUtf8StringView>

#include <limits>
#include <vector>

// What the report's search scans: lower-cased texts kept compactly, and the helpers that match
// a needle against columns kept as ids or as stamps. QtCore only; const members may be called
// from several threads at once.

namespace lumaret {

// Lower-cased texts of every row of a category as UTF-8 in a few large buffers (segments of
// consecutive rows), each row ended by kRowEnd: one scan of a buffer finds the rows that contain
// a needle, and the segments are scanned side by side. A lone surrogate is kept in its three-byte
// form, which no valid UTF-8 holds, so a needle of whole characters never matches across it, and
// the exact UTF-16 text of a row can be restored for a needle that holds one itself.
class FoldedTexts final {
public:
    static constexpr QChar kRowEnd = QChar(0);
    // Offsets inside a segment are 32-bit. A row alone always fits: a database value is at most
    // 10^9 bytes, which lower-cased and encoded again stays far below this.
    static constexpr qsizetype kSegmentBytes = std::numeric_limits<quint32>::max();

    // segmentBytes caps a segment's buffer; a row that alone is longer gets a segment of its own.
    explicit FoldedTexts(qsizetype segmentBytes = kSegmentBytes);

    void reserve(qsizetype rows, qsizetype bytes);
    // Adds the next row.
    void append(QStringView lowered);
    // Adds the rows of parts after these, in order; the parts' buffers move, nothing is copied.
    void join(std::vector<FoldedTexts> &parts);
    // Returns unused capacity.
    void squeeze();
    qsizetype rows() const { return _rows; }
    // The row's bytes, without its end.
    QUtf8StringView row(qint32 r) const;
    // Sets hits[r] for every row whose text contains needle (lower-cased, not empty).
    void scan(const QString &needle, std::vector<char> &hits) const;
    // The rows of rows, in their order, whose text contains needle (lower-cased, not empty).
    QList<qint32> rowsContaining(const QList<qint32> &rows, const QString &needle) const;

private:
    struct Segment {
        QByteArray buffer;
        QList<quint32> start{0};
        qsizetype firstRow = 0;
        qsizetype rows() const { return start.size() - 1; }
        QUtf8StringView row(qsizetype i) const;
    };
    class Needle;
    static void scanSegment(const Segment &s, const Needle &needle, std::vector<char> &hits);
    const Segment &segmentOf(qint32 r) const;

    std::vector<Segment> _segments{1};
    qsizetype _rows = 0;
    qsizetype _segmentBytes = kSegmentBytes;
};

// One flag per value of folded (lower-cased values): whether it contains needle.
std::vector<char> labelHits(const QStringList &folded, const QString &needle);

// A column whose values repeat across many rows, kept as each row's id into its distinct values.
class FoldedLabels final {
public:
    void reserve(qsizetype rows) { _of.reserve(rows); }
    // Adds the next row's value.
    void append(const QString &value);
    // Drops what only append needs.
    void finish();
    qint32 idOf(qsizetype row) const { return _of[row]; }
    const QList<qint32> &ids() const { return _of; }
    // The distinct values lower-cased, in order of first appearance.
    const QStringList &folded() const { return _folded; }

private:
    QList<qint32> _of;
    QStringList _folded;
    QHash<QString, qint32> _ids;
    QString _last;
    qint32 _lastId = -1;
};

// Matches a needle against the "yyyy-MM-dd HH:mm:ss" texts of stamps (LocalStamp::packed(), 0 or
// less without a date) without keeping them: each is written on the stack when needed.
class StampNeedle final {
public:
    explicit StampNeedle(const QString &needle);
    // False when the needle holds a character that no such text holds: nothing can match.
    bool possible() const { return _possible; }
    // Sets hits[i] for each of the count stamps whose text contains the needle; a row already
    // hit is left alone.
    void scan(const qint64 *stamps, qsizetype count, char *hits) const;

private:
    bool in(const char *text, int size) const;

    QByteArray _ascii;
    bool _possible = false;
    bool _dateOnly = false;  // the needle can only lie in "yyyy-MM-dd"
};

}  // namespace lumaret
