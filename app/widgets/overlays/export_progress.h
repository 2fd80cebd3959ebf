#pragma once

#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

namespace lumaret {

class ModalRoute;
class PhotoExportRun;

// The texts of a folder export's progress dialog.
struct ExportProgressTexts {
    QString title;
    std::function<QString(int done, int total)> counter;
    QString stop;
};

// Opens the progress dialog of run over the window of `over`: a bar, the count of files and a
// Stop button that stops the run before its next file. A click outside or Escape does not close
// it; the caller closes it when the run finishes. Null when the window has no dialog host.
// UI thread.
QPointer<ModalRoute> openExportProgress(QWidget *over, PhotoExportRun *run,
                                        const ExportProgressTexts &texts);

}  // namespace lumaret
