#pragma once

#include <QMainWindow>

namespace lumaret {

// The runner's one window: it hosts App's root widget.
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
};

}  // namespace lumaret
