/*
 * Builds the home screens and ties each of them to one long-lived set of workflows. The
 * constructor fills in what the caller left out (job board, device calls, details loader) and
 * lends the results to the workflows. makeHome() then copies the kept dependencies for each
 * screen, adds the page factories and moves the workflows over to the new screen's view. The page
 * last shown is the state carried from one screen to the next.
 */
#include "app_home.h"

#include "screens/home/home_workflows.h"
#include "screens/home/settings.h"
#include "screens/report/report_screen.h"
#include "services/base/telemetry.h"
#include "services/device/device_jobs.h"
#include "services/device/device_service.h"
#include "services/media/audio_player.h"

namespace lumaret {

namespace {

// The workflows' usage events go where the screen's go; none without statistics.
HomeWorkflowDeps::EventSink eventsOf(Telemetry *telemetry)
{
    // The sink captures the bare pointer, so the telemetry object must outlive every copy of the
    // sink.
    return [telemetry](const QString &name, const EventProperties &properties) {
        if (telemetry)
            telemetry->send(name, properties);
    };
}

}  // namespace

AppHome::AppHome(AppHomeServices services, LocaleController &locale, ChannelRegistry *channels,
                 QObject *parent)
    : QObject(parent),
      _base(std::move(services.home)),
      _locale(locale),
      _channels(channels),
      _jobs(_base.jobs ? *_base.jobs : DeviceJobs::instance()),
      _device(std::move(services.device)),
      _details(std::move(services.details))
{
    const auto tools = _base.devices ? _base.devices : std::make_shared<const DeviceService>();
    if (!_device)
        _device = std::make_unique<DeviceServiceCalls>(*tools);
    // Capturing the shared pointer keeps the tools alive for as long as a copy of this loader
    // exists.
    if (!_details)
        _details = [tools](const QString &udid) { return tools->deviceDetails(udid); };
    HomeWorkflowDeps deps;
    deps.jobs = &_jobs;
    deps.device = _device.get();
    deps.preferences = _base.preferences.get();
    deps.dialogs = _base.desktop.dialogs;
    deps.urls = _base.desktop.urls;
    deps.clock = &_clock;
    deps.events = eventsOf(_base.telemetry);
    // An empty function is not copied over, so whatever HomeWorkflowDeps starts with stays in
    // place.
    if (_base.listBackups)
        deps.listBackups = _base.listBackups;
    deps.phoneLockDir = _base.phoneLockDir;
    deps.presetPassword = _base.snapshot.snapshotPassword;
    _workflows = new HomeWorkflows(std::move(deps), this);
}

AppHome::~AppHome() = default;

HomeScreen *AppHome::makeHome(QWidget *parent)
{
    // The factories are set on a copy, which is then moved into the screen; _base stays whole for
    // the next one.
    HomeDependencies deps = _base;
    deps.makeSettings = [this](QWidget *page) -> QWidget * {
        SettingsPage::Setup setup;
        setup.locale = &_locale;
        setup.telemetry = _base.telemetry;
        setup.channels = _channels;
        setup.urls = _base.desktop.urls;
        setup.preferences = _base.preferences.get();
        return new SettingsPage(setup, page);
    };
    deps.makeReport = [events = eventsOf(_base.telemetry)](const BackupSummary &backup,
                                                           std::function<void()> onBack,
                                                           QWidget *page) -> QWidget * {
        ReportScreen::Setup setup;
        setup.path = backup.path;
        setup.deviceName = backup.device_name;
        setup.onBack = std::move(onBack);
        setup.stopAudio = [] { AudioController::instance().stop(); };
        // Copied, not moved: the factory may run once for each report opened and needs its sink
        // again.
        setup.events = events;
        return new ReportScreen(std::move(setup), page);
    };
    auto *screen = new HomeScreen(std::move(deps), parent);
    if (_page)
        screen->go(*_page);
    // Read back from the screen, so _page has a value from the first screen on and matches what
    // the screen itself reports.
    _page = screen->state().page;
    connect(screen, &HomeScreen::pageChanged, this, [this](HomePage page) { _page = page; });
    // The workflows follow the newest screen; the one before is gone or about to go.
    auto view = std::make_unique<HomeScreenView>(screen);
    // The workflows switch to the new view before the assignment below destroys the old one; the
    // other order would leave them pointing at a dead view.
    _workflows->setView(view.get());
    _view = std::move(view);
    connectWorkflows(*screen, *_workflows, _details);
    return screen;
}

}  // namespace lumaret
