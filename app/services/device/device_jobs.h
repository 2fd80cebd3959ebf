#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace lumaret {

// What the screens show of the device job (a backup or a restore): whether one runs, its kind,
// its progress and status line, and the result of the last one.
struct JobState {
    bool busy = false;
    bool restoring = false;  // the running (or last) job is a restore
    int pct = 0;             // 0 to 100
    QString status;
    std::optional<bool> lastOk;  // none while a job runs and before the first one
    // The phone and the output folder of the running (or last) job, empty when not told.
    QString udid;
    QString folder;
    friend bool operator==(const JobState &, const JobState &) = default;
};

// The one device job of the process. It lives outside the screens, so that a screen made again
// (on a change of language) still shows a running job, and so that a second job can never start
// while one runs. UI thread only.
class DeviceJobs final : public QObject {
    Q_OBJECT
public:
    explicit DeviceJobs(QObject *parent = nullptr);

    // The process's instance, made at the first call.
    static DeviceJobs &instance();

    const JobState &state() const { return _state; }
    bool busy() const { return _state.busy; }

    // Starts a job at 0 % with its first status line, on the phone udid with the output folder
    // folder, and forgets the last result. False, and nothing changes, while another job runs.
    bool begin(bool restoring, const QString &status, const QString &udid = {},
               const QString &folder = {});
    // Progress of the running job, clamped to 0..100; the status line too when one is given.
    // Ignored when no job runs.
    void progress(int pct, const std::optional<QString> &status = std::nullopt);
    // Ends the running job with its result and final status line. Ignored when no job runs.
    void finish(bool ok, const QString &status);

Q_SIGNALS:
    void changed();

private:
    void update(const JobState &next);

    JobState _state;
};

}  // namespace lumaret
