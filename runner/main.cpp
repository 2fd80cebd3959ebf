#include "app_delegate.h"
#include "main_window.h"
#include "probed_application.h"
#include "updater.h"

#include <cstdio>
#include <exception>
#include <memory>

int main(int argc, char *argv[])
{
    // LUMARET_STALL_LOG=FILE records every stall of the UI thread over 50 ms in FILE.
    lumaret::ProbedApplication app(argc, argv);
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
    return app.exec();
}
