#pragma once

#include "services/device/process_runner.h"

namespace lumaret {

// Runs request.program attached to a new pseudo-terminal through forkpty() and execve() (no shell,
// no helper program), passing each chunk read from the terminal to onOutput on the calling thread.
// Reads until the terminal closes (EIO) or the child ends, then ends what is left of the child's
// process group and reaps that child only. At the time-out or on cancellation the child's process
// group gets SIGTERM, then SIGKILL two seconds later (see ChildGroups::finish). Blocks: call it from
// a worker thread. Throws ProcessStartError when the terminal cannot be made or execve() fails.
ProcessResult runInPseudoTerminal(const ProcessRequest &request, const OutputChunkHandler &onOutput);

}  // namespace lumaret
