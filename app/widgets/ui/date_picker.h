#pragma once

#include <QDate>

#include <functional>

class QWidget;

namespace lumaret {

// Opens the date picker over the window of `over` (or over `over` itself when the window has no
// dialog host): dates from 1 January 2007 to 1 January 2100, starting at `initial`. picked runs
// with the chosen day; cancelling runs nothing.
void openDatePicker(QWidget *over, QDate initial, std::function<void(QDate)> picked,
                    QDate last = QDate(2100, 1, 1));

}  // namespace lumaret
