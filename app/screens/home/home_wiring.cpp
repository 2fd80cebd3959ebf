/*
 * Joins the home screen and the workflows in both directions. Calls from the workflows go out
 * through two thin adapters, one onto the process's job state and one onto a screen, and the
 * screen's signals come back in through connectWorkflows. The job adapter holds a reference and
 * forwards without checks, so the DeviceJobs object must outlive it. The screen adapter tests its
 * pointer in each call, because the screen can be destroyed while a workflow still waits for an
 * answer.
 */
#include "home_wiring.h"

#include "screens/home/home_screen.h"
#include "screens/home/home_workflows.h"
#include "services/device/device_jobs.h"

namespace lumaret {

bool DeviceJobsBoard::busy() const { return _jobs.busy(); }

int DeviceJobsBoard::pct() const { return _jobs.state().pct; }

bool DeviceJobsBoard::begin(bool restoring, const QString &status, const QString &udid,
                            const QString &folder)
{
    return _jobs.begin(restoring, status, udid, folder);
}

void DeviceJobsBoard::progress(int pct, const std::optional<QString> &status)
{
    _jobs.progress(pct, status);
}

void DeviceJobsBoard::finish(bool ok, const QString &status) { _jobs.finish(ok, status); }

QWidget *HomeScreenView::widget() { return _screen; }

std::optional<QString> HomeScreenView::selectedUdid() const
{
    return _screen ? _screen->state().selectedUdid : std::nullopt;
}

std::optional<DeviceSummary> HomeScreenView::currentDevice() const
{
    // currentDevice() on the state gives a pointer, null when there is no device. The summary is
    // copied out of it, so the caller can keep the value after the screen or its list of devices
    // has changed.
    const DeviceSummary *device = _screen ? _screen->state().currentDevice() : nullptr;
    return device ? std::optional(*device) : std::nullopt;
}

std::optional<BackupSummary> HomeScreenView::currentBackup() const
{
    const BackupSummary *backup = _screen ? _screen->state().currentBackup() : nullptr;
    return backup ? std::optional(*backup) : std::nullopt;
}

QString HomeScreenView::outputDir() const
{
    return _screen ? _screen->state().outputDir : QString();
}

void HomeScreenView::setOutputDir(const QString &dir)
{
    if (_screen)
        _screen->setOutputDir(dir);
}

bool HomeScreenView::encryptRequested() const
{
    return _screen && _screen->state().encryptRequested;
}

QString HomeScreenView::backupPassword() const
{
    return _screen ? _screen->encryptionPassword() : QString();
}

void HomeScreenView::reloadBackups()
{
    if (_screen)
        _screen->loadBackups();
}

void HomeScreenView::refreshDevices()
{
    if (_screen)
        _screen->refreshDevices();
}

void HomeScreenView::setPairing(bool pairing)
{
    if (_screen)
        _screen->setPairing(pairing);
}

void HomeScreenView::openReport(const BackupSummary &backup)
{
    if (_screen)
        _screen->openBackup(backup);
}

void connectWorkflows(HomeScreen &screen, HomeWorkflows &workflows,
                      const DeviceDetailsDialog::Loader &details)
{
    // The lambdas capture this pointer by value. Capturing the reference parameter by reference
    // would leave them with a dangling name once this function has returned. Passing w as the
    // context object also ends each connection when the workflows are destroyed.
    HomeWorkflows *w = &workflows;
    QObject::connect(&screen, &HomeScreen::backupRequested, w, [w] { w->runBackup(); });
    QObject::connect(&screen, &HomeScreen::restoreRequested, w,
                     [w](const BackupSummary &backup) { w->askRestore(backup); });
    QObject::connect(&screen, &HomeScreen::exploreRequested, w,
                     [w](const BackupSummary &backup) { w->explore(backup); });
    QObject::connect(&screen, &HomeScreen::cancelJobRequested, w, [w] { w->cancelJob(); });
    QObject::connect(&screen, &HomeScreen::deleteRequested, w,
                     [w](const BackupSummary &backup) { w->deleteBackup(backup); });
    QObject::connect(&screen, &HomeScreen::encryptionOffRequested, w,
                     [w] { w->encryptionDialog(); });
    QObject::connect(&screen, &HomeScreen::pairRequested, w,
                     [w](const QString &udid) { w->pair(udid); });
    QObject::connect(&screen, &HomeScreen::folderChangeRequested, w, [w] { w->pickFolder(); });
    // The loader is copied into the lambda, since the caller's reference may be gone by the time a
    // card is clicked.
    QObject::connect(&screen, &HomeScreen::deviceDetailsRequested, w,
                     [w, anchor = &screen, details](const QString &udid, const QString &name) {
                         // The details are one more dialog: never over another workflow's.
                         if (!w->engaged())
                             showDeviceDetails(anchor, udid, name, details);
                     });
}

}  // namespace lumaret
