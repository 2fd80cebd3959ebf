#pragma once

#include "widgets/ui/ui_base.h"

#include <QTimer>

namespace lumaret {

// A turning progress ring in the accent colour; it only ticks while shown.
class Spinner final : public ThemedWidget {
public:
    explicit Spinner(int size = 34, qreal thickness = 3, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer _timer;
    int _angle = 0;
    qreal _thickness;
};

}  // namespace lumaret
