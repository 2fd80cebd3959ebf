#pragma once

#include "screens/home/home_screen.h"
#include "screens/home/home_wiring.h"
#include "services/base/clock.h"

#include <QObject>

#include <memory>
#include <optional>

namespace lumaret {

class ChannelRegistry;
class HomeWorkflows;
class LocaleController;

// What the home screens and their workflows run on.
struct AppHomeServices {
    HomeDependencies home;
    // The workflows' device tool calls; none: the tools of home.devices.
    std::unique_ptr<WorkflowDevice> device;
    // The device details; none: those of home.devices.
    DeviceDetailsDialog::Loader details;
};

// The home screens of the root application over the real services. One set of workflows serves
// every home screen made in a run (a change of language makes a new one), so a backup started
// from one screen ends, reports and sends its events whatever screen shows it then; a new screen
// opens on the page the one before showed (the settings, where the language was chosen). Must outlive
// every home screen it made. UI thread only.
class AppHome final : public QObject {
    Q_OBJECT
public:
    // `services` are the real ones in the program, fakes in tests; `channels` may be null (no
    // updater on the settings page). Both borrowed objects must outlive this one.
    AppHome(AppHomeServices services, LocaleController &locale, ChannelRegistry *channels,
            QObject *parent = nullptr);
    ~AppHome() override;

    // A new home screen, child of parent, with its settings and report pages and its buttons
    // wired to the workflows.
    HomeScreen *makeHome(QWidget *parent);
    HomeWorkflows &workflows() const { return *_workflows; }

private:
    HomeDependencies _base;
    LocaleController &_locale;
    ChannelRegistry *_channels;
    DeviceJobsBoard _jobs;
    SystemClock _clock;
    std::unique_ptr<WorkflowDevice> _device;
    DeviceDetailsDialog::Loader _details;
    std::unique_ptr<HomeScreenView> _view;
    HomeWorkflows *_workflows;
    // The page of the newest screen; none before the first one.
    std::optional<HomePage> _page;
};

}  // namespace lumaret
