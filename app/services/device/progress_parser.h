#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace lumaret {

// Reads the percentages of a backup tool's progress bar ("[=====     ]  45% ...") out of its
// terminal output, one byte per character. Output is cut into pieces at every carriage return and
// line feed; a piece is examined only once its break has arrived, so a line split across chunks
// counts once. A piece gives the first "]" + blanks + 1 to 3 digits + "%", clamped to 0..100, and
// it is reported only when larger than the last value reported. Not thread-safe: one per run.
class ProgressParser final {
public:
    // The values to report for this chunk, in order.
    QList<int> feed(const QByteArray &chunk);

    // Bounds the text kept while waiting for a line break: a bar line is far shorter.
    static constexpr qsizetype kMaxPending = 64 * 1024;

private:
    std::optional<int> percentIn(const QString &piece) const;

    QString _pending;
    std::optional<int> _last;
};

}  // namespace lumaret
