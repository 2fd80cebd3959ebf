#pragma once

#include "screens/home/details.h"
#include "screens/home/home_workflow_host.h"

#include <QPointer>

namespace lumaret {

class DeviceJobs;
class HomeScreen;
class HomeWorkflows;

// The process's device job as the workflows write it. UI thread only.
class DeviceJobsBoard final : public WorkflowJobs {
public:
    explicit DeviceJobsBoard(DeviceJobs &jobs) : _jobs(jobs) {}
    bool busy() const override;
    int pct() const override;
    bool begin(bool restoring, const QString &status, const QString &udid,
               const QString &folder) override;
    void progress(int pct, const std::optional<QString> &status) override;
    void finish(bool ok, const QString &status) override;

private:
    DeviceJobs &_jobs;
};

// One home screen as the workflows read and change it. The screen may go first (a change of
// language makes a new one): every call then reads nothing and changes nothing. UI thread only.
class HomeScreenView final : public HomeView {
public:
    explicit HomeScreenView(HomeScreen *screen) : _screen(screen) {}
    QWidget *widget() override;
    std::optional<QString> selectedUdid() const override;
    std::optional<DeviceSummary> currentDevice() const override;
    std::optional<BackupSummary> currentBackup() const override;
    QString outputDir() const override;
    void setOutputDir(const QString &dir) override;
    bool encryptRequested() const override;
    QString backupPassword() const override;
    void reloadBackups() override;
    void refreshDevices() override;
    void setPairing(bool pairing) override;
    void openReport(const BackupSummary &backup) override;

private:
    QPointer<HomeScreen> _screen;
};

// Starts the workflows from the screen's buttons and the device details from its device card.
// The connections end with the screen; the workflows must outlive it.
void connectWorkflows(HomeScreen &screen, HomeWorkflows &workflows,
                      const DeviceDetailsDialog::Loader &details);

}  // namespace lumaret
