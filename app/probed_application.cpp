/*
 * Times event deliveries on the UI thread and names the screen shown. notify() wraps each such
 * delivery in a scope object that calls the probe's enter() and leave(), and setProbe() gives the
 * probe shownScreen() as its source of screen names. The probe is told to finish when the event
 * loop is about to quit.
 */
#include "probed_application.h"

#include "screens/report/report_screen.h"
#include "tarnwick_app.h"
#include "widgets/overlays/modal_host.h"

#include <QThread>

namespace lumaret {

namespace {

// Ends the probe's delivery whatever way notify() leaves.
class Delivery final {
public:
    Delivery(StallProbe *probe, QObject *receiver, QEvent *event) : _probe(probe)
    {
        // Deliveries nest when a handler sends events or runs its own event loop; scope order
        // pairs each leave() with the latest enter().
        _probe->enter(receiver, event);
    }
    ~Delivery() { _probe->leave(); }
    Delivery(const Delivery &) = delete;
    Delivery &operator=(const Delivery &) = delete;

private:
    // Not owned: the probe has to stay in place until the deliveries it is timing have returned.
    StallProbe *_probe;
};

QString nameOf(const QWidget *w)
{
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                     : w->objectName();
}

}  // namespace

// The constructing thread is recorded as the UI thread, so the object must be created there.
ProbedApplication::ProbedApplication(int &argc, char **argv)
    : QApplication(argc, argv), _uiThread(QThread::currentThreadId())
{
    setProbe(StallProbe::fromEnvironment());
    connect(this, &QCoreApplication::aboutToQuit, this, [this] {
        if (_probe)
            _probe->finish();
    });
}

ProbedApplication::~ProbedApplication()
{
    // The probe writes its longest stall before the application object goes.
    _probe.reset();
}

void ProbedApplication::setProbe(std::unique_ptr<StallProbe> probe)
{
    _probe = std::move(probe);
    if (_probe)
        _probe->setScreenName(&shownScreen);
}

StallProbe *ProbedApplication::currentProbe()
{
    auto *app = qobject_cast<ProbedApplication *>(QCoreApplication::instance());
    return app ? app->probe() : nullptr;
}

bool ProbedApplication::notify(QObject *receiver, QEvent *event)
{
    // Other threads' deliveries pass here too; only the UI thread's can freeze the window.
    if (!_probe || QThread::currentThreadId() != _uiThread)
        return QApplication::notify(receiver, event);
    const Delivery delivery(_probe.get(), receiver, event);
    return QApplication::notify(receiver, event);
}

QString shownScreen()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        // The app widget may be the top-level window itself or sit inside one.
        auto *root = qobject_cast<TarnwickApp *>(top);
        if (!root)
            root = top->findChild<TarnwickApp *>();
        if (!root)
            continue;
        QString screen = QStringLiteral("home");
        const auto *report = root->findChild<ReportScreen *>();
        // A report that exists but is hidden does not count; the home is named instead.
        if (report && report->isVisible())
            screen = QStringLiteral("report ") + report->state().cat;
        else if (const auto *home = qobject_cast<const QWidget *>(root->home()))
            screen = nameOf(home);
        // Only the topmost dialog is added, and only once it has content.
        if (const ModalRoute *dialog = root->modalHost()->top(); dialog && dialog->content())
            screen += QStringLiteral(" > ") + nameOf(dialog->content());
        return screen;
    }
    return QStringLiteral("no window");
}

}  // namespace lumaret
