/*
 * Creates one clock on first use and gives every caller that same object.
 */
#include "clock.h"

namespace lumaret {

const Clock &systemClock()
{
    static const SystemClock clock;
    return clock;
}

}  // namespace lumaret
