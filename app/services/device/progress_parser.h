#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

namespace lumaret {

// Reads the percentages of a backup tool's progress bar ("[=====     ]  45% ...") out of its
// terminal output, one byte per character. Output is cut into pieces at every carriage return and
// line feed; a piece gives its first "]" + blanks + 1 to 3 digits + "%", clamped to 0..100, and it
// is reported only when larger than the last value reported. A piece counts as soon as its "%"
// arrives, before its line break: the tool draws a step's last bar and then stays silent until
// the next step begins. Each piece counts once, however its bytes are split across chunks.
// Constant memory, linear time. Not thread-safe: one per run.
class ProgressParser final {
public:
    // The values to report for this chunk, in order.
    QList<int> feed(const QByteArray &chunk);

private:
    // Where the piece being read stands in "]" blanks digits "%".
    enum class Stage { Outside, Blanks, Digits, Counted };

    void step(char16_t c, QList<int> &reported);

    Stage _stage = Stage::Outside;
    int _digits = 0;
    int _value = 0;
    std::optional<int> _last;
};

}  // namespace lumaret
