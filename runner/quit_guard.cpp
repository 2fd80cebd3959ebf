#include "quit_guard.h"

#include "screens/home/quit_question.h"
#include "services/device/running_device_work.h"
#include "widgets/overlays/modal_host.h"

#include <QMainWindow>
#include <QTimer>

namespace lumaret {

QuitGuard::QuitGuard(QMainWindow *window, RunningDeviceWork &work)
    : QObject(window), _window(window), _work(work)
{
}

bool QuitGuard::allowClose()
{
    if (_closing || _work.empty())
        return true;
    if (!_asking && !_stopping)
        ask();
    return false;
}

void QuitGuard::ask()
{
    // The window's own dialog host, like every other dialog of the application.
    QWidget *root = _window->centralWidget();
    ModalHost *host = root ? root->findChild<ModalHost *>() : nullptr;
    const std::optional<DeviceWorkKind> kind = _work.current();
    if (!host || !kind) {
        stopAndQuit();
        return;
    }
    _asking = true;
    host->open(makeQuitQuestion(*kind), ModalOptions{}, [this](const QVariant &result) {
        _asking = false;
        if (result.typeId() == QMetaType::Bool && result.toBool())
            stopAndQuit();
    });
}

void QuitGuard::stopAndQuit()
{
    _stopping = true;
    connect(&_work, &RunningDeviceWork::changed, this, [this] {
        if (_work.empty())
            QTimer::singleShot(0, this, &QuitGuard::closeNow);
    });
    // A tool that ignores its stop gets SIGKILL from its run, and the process ends its runs as it
    // exits: the window never waits longer than this.
    QTimer::singleShot(kStopWaitMs, this, &QuitGuard::closeNow);
    _work.cancelAll();
    if (_work.empty())
        QTimer::singleShot(0, this, &QuitGuard::closeNow);
}

void QuitGuard::closeNow()
{
    if (_closing)
        return;
    _closing = true;
    _window->close();
}

}  // namespace lumaret
