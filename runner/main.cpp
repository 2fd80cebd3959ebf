#include "main_window.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Lumaret"));
    QApplication::setApplicationName(QStringLiteral("Lumaret"));
    app.setQuitOnLastWindowClosed(true);
    lumaret::MainWindow window;
    window.show();
    return app.exec();
}
