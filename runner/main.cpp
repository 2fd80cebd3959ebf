#include "app_delegate.h"
#include "main_window.h"
#include "probed_application.h"
#include "services/backup/decrypted_cache.h"
#include "services/device/child_groups.h"
#include "services/device/quit_signals.h"
#include "updater.h"

#include <QThreadPool>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

namespace {

// How long the end of the process waits for workers once every tool run was told to stop: a run's
// group gets SIGKILL two seconds after SIGTERM, and the window gave a stopped job time to end
// before it closed, so runs are over well before this.
constexpr int kWorkerWaitMs = 2000;
constexpr int kLeftoverGraceMs = 300;

// Stops every tool run and waits a bounded time for the workers. A worker still busy then (one
// stuck in the file system, say) is not waited for: the process ends instead of sitting in the
// application's destructor for as long as the worker takes. Either way, no group we started is
// left behind (runs of other pools included), and nothing decrypted outlives the window.
void endWorkers(int code)
{
    lumaret::ChildGroups::stopAllRuns();
    const bool done = QThreadPool::globalInstance()->waitForDone(kWorkerWaitMs);
    lumaret::ChildGroups::endAll(kLeftoverGraceMs);
    lumaret::removePrivateFilesOfProcess();
    if (!done) {
        lumaret::QuitSignals::dieOfReceived();
        std::fflush(nullptr);
        std::_Exit(code);
    }
}

}  // namespace

int main(int argc, char *argv[])
{
    // Whatever ends this process (a signal, a crash) ends the tools it started first.
    lumaret::ChildGroups::endWithProcess();
    // LUMARET_STALL_LOG=FILE records every stall of the UI thread over 50 ms in FILE.
    lumaret::ProbedApplication app(argc, argv);
    // A logout (SIGTERM), a closed terminal (SIGHUP) or Ctrl+C ends the window as a quit does.
    lumaret::QuitSignals::install();
    QApplication::setOrganizationName(QStringLiteral("Lumaret"));
    QApplication::setApplicationName(QStringLiteral("Lumaret"));
    QApplication::setApplicationVersion(QStringLiteral(LUMARET_VERSION));
    // Ties the window to the installed desktop entry (its icon and name in the task bar).
    QGuiApplication::setDesktopFileName(QStringLiteral("lumaret"));
    auto *delegate = new lumaret::AppDelegate();
    std::unique_ptr<lumaret::MainWindow> window;
    try {
        window = std::make_unique<lumaret::MainWindow>();
    } catch (const std::exception &error) {
        // A start-up step failed: no window is shown.
        std::fprintf(stderr, "Lumaret: start-up failed: %s\n", error.what());
        return 1;
    }
    QObject::connect(delegate->updater(), &lumaret::Updater::notice, window.get(),
                     &lumaret::MainWindow::showNotice);
    window->show();
    const int code = app.exec();
    endWorkers(code);
    window.reset();
    lumaret::QuitSignals::dieOfReceived();
    return code;
}
