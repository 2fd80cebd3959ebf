#pragma once

class QWidget;

namespace lumaret {

// App's entry. Runs the start-up steps and returns the application's root widget, which the
// runner places in its main window. Call once, on the UI thread, after QApplication exists.
QWidget *appMain(QWidget *parent = nullptr);

}  // namespace lumaret
