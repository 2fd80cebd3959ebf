#include "main_window.h"

#include "main.h"

namespace lumaret {

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Lumaret"));
    setCentralWidget(appMain(this));
    setMinimumSize(900, 600);
    resize(1100, 720);
}

}  // namespace lumaret
