#pragma once

#include "screens/automation/batch_capture.h"
#include "services/base/snapshot_settings.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace lumaret {

class ReportScreen;

// What the screenshot-automation settings make the report do once its backup has loaded: scroll
// the thread (ZQ_SCROLL, after 2 s), write the thread as PNG (ZQ_SHOT, after 5 s), write the
// report PDF of the table shown (ZQ_PDF, at once), and run the batch capture (ZQ_BATCH, after
// 3 s). An action that fails stops where it failed, with the reason on standard error and nothing
// on screen; only a batch that completes ends the process (with status 0), the window capture
// ends it otherwise. A child of the screen; UI thread.
class ReportAutomation final : public QObject {
    Q_OBJECT
public:
    using EndProcess = std::function<void(int status)>;

    ReportAutomation(ReportScreen *screen, SnapshotSettings settings, EndProcess endProcess);

    // Starts the timed actions that the settings ask for.
    void start();

    void scrollThread(double offset);
    void writeShot(const QString &path);
    void writePdf(const QString &path);
    // The batch capture described by the file at path: one PNG per found message, then the
    // result file beside it (path + ".bilan.json"), then the end of the process.
    void runBatch(const QString &path);
    bool batchRunning() const { return _batchPath.has_value(); }

Q_SIGNALS:
    // The batch stopped on a failure, without a result file.
    void batchFailed(const QString &reason);

private:
    void nextRequest();
    void searchRequest(const BatchJson &request, const BatchQuery &query);
    void recordResult(const BatchJson &request, const QString &cat,
                      const std::optional<BatchHit> &hit);
    void finishBatch();
    void stopBatch(const QString &reason);

    ReportScreen *_screen;
    SnapshotSettings _settings;
    EndProcess _endProcess;
    std::optional<QString> _batchPath;
    QList<BatchJson> _requests;
    QList<BatchJson> _results;
};

}  // namespace lumaret
