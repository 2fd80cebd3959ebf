#pragma once

namespace lumaret {

// The end of a session ends Lumaret the way closing its window does: SIGTERM (what a logout
// sends), SIGHUP and SIGINT end the event loop as a quit does, so that what follows the loop
// runs: workers and tool runs stopped, this window's private files removed. The process then dies
// of the signal, as it would have without these handlers.
//
// Should the process not be gone kLimitSeconds after the signal (a stuck worker, a loop that never
// turns again), or should a second such signal come, it ends at once the way a fatal signal does
// (ChildGroups::endWithProcess): its tools end with it and whatever it left in the private
// folder goes at the next start.
class QuitSignals final {
public:
    static constexpr unsigned kLimitSeconds = 10;

    QuitSignals() = delete;

    // Installs the handlers of the three signals. UI thread, once the application object exists
    // and after ChildGroups::endWithProcess(), whose handling they replace. When the event loop
    // cannot be reached (no pipe to be had), the signals keep that handling.
    static void install();

    // The signal that ended the event loop; 0 when none did. Any thread.
    static int received();

    // Dies of the signal that ended the event loop, if any; returns otherwise. The last thing the
    // process does, once everything is cleaned up.
    static void dieOfReceived();
};

}  // namespace lumaret
