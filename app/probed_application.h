#pragma once

#include "services/base/stall_probe.h"

#include <QApplication>

#include <memory>

namespace lumaret {

// The application object of Lumaret's programs. With LUMARET_STALL_LOG set to a file, every
// event its UI thread delivers is timed by a StallProbe: each delivery over 50 ms goes to that
// file with the event, its receiver and the screen shown, and the longest when the program ends
// (at the end of the event loop, when the object goes, or through endProcess). Without the
// variable, notify() only checks for the missing probe.
class ProbedApplication final : public QApplication {
    Q_OBJECT
public:
    ProbedApplication(int &argc, char **argv);
    ~ProbedApplication() override;

    // Replaces the probe (a benchmark sets one without a log file); nullptr switches it off.
    void setProbe(std::unique_ptr<StallProbe> probe);
    StallProbe *probe() const { return _probe.get(); }

    // The running application's probe, if it is a ProbedApplication with one.
    static StallProbe *currentProbe();

    bool notify(QObject *receiver, QEvent *event) override;

private:
    std::unique_ptr<StallProbe> _probe;
    Qt::HANDLE _uiThread;
};

// The screen the window shows: the report's category or the home, and the dialogs open over it
// ("report sms > assistantDialog"). UI thread only.
QString shownScreen();

}  // namespace lumaret
