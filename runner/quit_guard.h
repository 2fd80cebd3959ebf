#pragma once

#include <QObject>
#include <QPointer>

class QMainWindow;

namespace lumaret {

class RunningDeviceWork;

// Stands between the window's close (its close box, the Quit item, Ctrl+Q) and device work under
// way: while a backup, restore or encryption switch runs, closing asks first. Keeping the work
// running leaves everything as it was; "Stop and quit" raises the work's stop flag (the backup's
// and the restore's Cancel raise the same; an encryption switch has its tool ended, whatever the
// phone has done by then) and closes the window once it has ended, or after kStopWaitMs whatever
// it does. UI thread only.
class QuitGuard final : public QObject {
    Q_OBJECT
public:
    static constexpr int kStopWaitMs = 2500;

    QuitGuard(QMainWindow *window, RunningDeviceWork &work);

    // Whether the window may close now; when not, the question is shown (once at a time).
    bool allowClose();

private:
    void ask();
    void stopAndQuit();
    void closeNow();

    QMainWindow *_window;
    RunningDeviceWork &_work;
    bool _asking = false;
    bool _stopping = false;
    bool _closing = false;
};

}  // namespace lumaret
