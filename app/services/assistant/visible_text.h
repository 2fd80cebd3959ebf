#pragma once

#include <QString>

namespace lumaret {

// Whether a text from the service shows anything: at least one character that is not white space
// or a separator of any script, a control or format character (zero-width space and joiners,
// direction marks, the byte-order mark, soft hyphens, tags), a variation selector or joiner that
// only changes its neighbour, or one of the letters and symbols that are drawn blank (the Hangul
// fillers, the blank Braille pattern). Any thread.
bool hasVisibleText(const QString &text);

}  // namespace lumaret
