#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QEvent;
class QObject;

namespace lumaret {

// One stretch of the UI thread's event loop during which the window could not answer: from the
// first event delivered after the loop last looked for input to the end of the last one before it
// looks again. A flood of short events counts as one stall, as the user meets it.
struct Stall {
    qint64 ms = 0;
    // The longest delivery of the stretch and how many there were ("MetaCall to ReportScreen
    // 'reportScreen' (80 ms; 1 of 3 deliveries)").
    QString what;
    // What the window showed when the stretch ended.
    QString screen;
};

// Times the UI thread's event loop and keeps every stall longer than kThresholdMs, with what it was
// and the screen shown, and the longest of them. A stretch ends each time the event dispatcher is
// about to wait for events or wakes up; deliveries made from inside another delivery (sendEvent)
// count as part of the outer one. A loop run inside a delivery (an open menu, a dialog's exec,
// processEvents) answers the user while it waits: the delivery's time up to that loop's first turn
// is a stretch, that loop's deliveries are timed as the outer loop's are, and the rest of the
// delivery after the loop has ended joins the stretch in progress. The time the inner loop spends
// waiting for the user is never a stall. With a log path each stall is appended to that file as it
// happens, and the longest is written there by finish() (or the destructor). The application's
// notify() calls enter() and leave() around each delivery; nothing else of the program knows
// about it. Made and used on the UI thread only.
class StallProbe final {
public:
    static constexpr qint64 kThresholdMs = 50;
    // The environment variable that names the log file and so switches the probe on.
    static constexpr const char *kLogVariable = "LUMARET_STALL_LOG";
    // Stalls kept in memory; later ones still reach the log and the longest.
    static constexpr qsizetype kKeptStalls = 1000;

    using ScreenName = std::function<QString()>;

    // An empty path keeps the stalls in memory only; stretches longer than thresholdMs are
    // stalls. Watches the event dispatcher of the thread it is made on.
    explicit StallProbe(QString logPath = {}, qint64 thresholdMs = kThresholdMs);
    ~StallProbe();
    StallProbe(const StallProbe &) = delete;
    StallProbe &operator=(const StallProbe &) = delete;

    // The probe of a program whose environment names a log file; none otherwise.
    static std::unique_ptr<StallProbe> fromEnvironment();

    // Describes the screen shown; asked only when a stall is recorded.
    void setScreenName(ScreenName name) { _screenName = std::move(name); }

    // Around one delivery of `event` to `receiver`; only the outermost one is timed.
    void enter(QObject *receiver, const QEvent *event);
    void leave();
    // A loop is about to look for new events: the stretch so far ends. Called inside a delivery,
    // it is a loop run by that delivery, which waits from then on. The dispatcher's signals call
    // it; a test may too.
    void loopTurned();

    // Every stall so far (the first kKeptStalls), and the longest one.
    const QList<Stall> &stalls() const { return _stalls; }
    const std::optional<Stall> &longest() const { return _longest; }
    // Forgets the stalls recorded so far (a benchmark measures one action at a time).
    void reset();

    // Ends the stretch in progress and writes the longest stall to the log; once, later calls do
    // nothing.
    void finish();

private:
    // One delivery of the loop now running: when it began (or went on after an inner loop) and
    // what it was, taken before it runs: it may delete its receiver.
    struct Delivery {
        qint64 start = 0;
        int eventType = 0;
        const char *receiverClass = nullptr;
        QPointer<QObject> receiver;
    };

    // A delivery that runs a loop of its own, and the depth of the loop it belongs to.
    struct Suspended {
        Delivery delivery;
        int loopDepth = 0;
    };

    void delivered(qint64 end);
    void endStretch(qint64 end);
    void record(qint64 ms);
    void append(const QString &line);

    QString _logPath;
    qint64 _thresholdMs;
    ScreenName _screenName;
    QList<QMetaObject::Connection> _dispatcher;
    QElapsedTimer _clock;
    int _depth = 0;
    // The depth at which the innermost running loop delivers: 0 for the application's loop.
    int _loopDepth = 0;
    // The stretch in progress (none while the loop waits).
    bool _inStretch = false;
    qint64 _stretchStart = 0;
    qint64 _lastEnd = 0;
    qint64 _lastTurn = 0;
    int _deliveries = 0;
    // The delivery in progress, and those that run an inner loop, outermost first.
    Delivery _delivery;
    QList<Suspended> _suspended;
    // The longest delivery of the stretch.
    qint64 _longestDelivery = -1;
    int _longestType = 0;
    const char *_longestClass = nullptr;
    QPointer<QObject> _longestReceiver;
    QList<Stall> _stalls;
    std::optional<Stall> _longest;
    bool _finished = false;
};

// "MetaCall to lumaret::ReportScreen 'report'": the event's type and its receiver with its
// object name and those of its first named ancestors, when it is still alive.
QString describeDelivery(int eventType, const char *receiverClass, const QObject *receiver);

}  // namespace lumaret
