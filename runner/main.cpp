#include "app_delegate.h"
#include "main_window.h"
#include "updater.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Lumaret"));
    QApplication::setApplicationName(QStringLiteral("Lumaret"));
    QApplication::setApplicationVersion(QStringLiteral(LUMARET_VERSION));
    auto *delegate = new lumaret::AppDelegate();
    lumaret::MainWindow window;
    QObject::connect(delegate->updater(), &lumaret::Updater::notice, &window,
                     &lumaret::MainWindow::showNotice);
    window.show();
    return app.exec();
}
