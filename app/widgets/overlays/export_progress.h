#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

namespace lumaret {

class ModalRoute;

// A run that a progress dialog follows: steps done out of a total, which may grow once the run
// knows it (0: not known yet), and a stop that takes effect at the run's next step. UI thread.
class ExportRun : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual int done() const = 0;
    virtual int total() const = 0;
    virtual void stop() = 0;

Q_SIGNALS:
    void progressed(int done, int total);
    void finished();
};

// The texts of an export's progress dialog.
struct ExportProgressTexts {
    QString title;
    std::function<QString(int done, int total)> counter;
    QString stop;
};

// Opens the progress dialog of run over the window of `over`: a bar (moving on its own while the
// total is not known), the counter and a Stop button that stops the run before its next step. A
// click outside or Escape does not close it; the caller closes it when the run finishes. Null
// when the window has no dialog host. UI thread.
QPointer<ModalRoute> openExportProgress(QWidget *over, ExportRun *run,
                                        const ExportProgressTexts &texts);

}  // namespace lumaret
