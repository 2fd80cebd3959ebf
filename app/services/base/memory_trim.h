#pragma once

namespace lumaret {

// Hands the memory that the process has freed back to the system. The C library keeps what a
// thread frees in that thread's own arena for its next allocations, so after a big one-off job on
// a worker (reading a backup, laying out an export) the window would go on holding the job's
// whole peak although nothing uses it. Costs a few milliseconds; any thread, ideally the
// worker that just finished the job. Does nothing where the C library offers no such call.
void returnFreedMemory();

}  // namespace lumaret
