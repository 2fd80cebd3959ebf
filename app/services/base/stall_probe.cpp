/*
 * Measures how long an event loop stays busy without a turn and logs each stretch past a
 * threshold, naming its longest delivery. enter and leave bracket every delivery and must be
 * paired; the dispatcher's signals end a stretch through loopTurned, which hands it to endStretch
 * and record. A delivery that runs a loop of its own is set aside on a stack, so that waiting
 * inside it is not counted. Nothing is locked: all calls belong on the thread whose dispatcher is
 * watched.
 */
#include "services/base/stall_probe.h"

#include <QAbstractEventDispatcher>
#include <QEvent>
#include <QFile>
#include <QMetaEnum>
#include <QObject>

#include <algorithm>

namespace lumaret {

namespace {

constexpr int kNamedAncestors = 3;

QString eventTypeName(int type)
{
    const QMetaEnum types = QMetaEnum::fromType<QEvent::Type>();
    const char *name = types.valueToKey(type);
    // Types registered by number have no key: 1001 gives "event 1001".
    return name ? QString::fromLatin1(name) : QStringLiteral("event %1").arg(type);
}

QString objectLabel(const QObject *object)
{
    QString label = QString::fromLatin1(object->metaObject()->className());
    if (!object->objectName().isEmpty())
        label += QStringLiteral(" '") + object->objectName() + u'\'';
    return label;
}

}  // namespace

QString describeDelivery(int eventType, const char *receiverClass, const QObject *receiver)
{
    QString text = eventTypeName(eventType) + QStringLiteral(" to ");
    if (!receiver)
        return text + QString::fromLatin1(receiverClass ? receiverClass : "?")
               + QStringLiteral(" (gone)");
    text += objectLabel(receiver);
    // The receiver's class may be a plain QWidget or a timer: its named ancestors say whose it is.
    int named = 0;
    // Unnamed plain QWidgets are passed over without using up one of the named places.
    for (const QObject *up = receiver->parent(); up && named < kNamedAncestors; up = up->parent()) {
        if (up->objectName().isEmpty() && up->metaObject()->className() == QLatin1String("QWidget"))
            continue;
        text += QStringLiteral(" in ") + objectLabel(up);
        ++named;
    }
    return text;
}

StallProbe::StallProbe(QString logPath, qint64 thresholdMs)
    : _logPath(std::move(logPath)), _thresholdMs(thresholdMs)
{
    // Started before the connections, as loopTurned reads it.
    _clock.start();
    if (QAbstractEventDispatcher *d = QAbstractEventDispatcher::instance()) {
        // aboutToBlock comes only when the loop is going to sleep; awake also ends the stretch of
        // a loop that keeps finding work.
        _dispatcher << QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, d,
                                        [this] { loopTurned(); });
        _dispatcher << QObject::connect(d, &QAbstractEventDispatcher::awake, d,
                                        [this] { loopTurned(); });
    }
}

StallProbe::~StallProbe()
{
    // The lambdas hold this while their context is the dispatcher, which may outlive the probe.
    for (const QMetaObject::Connection &c : std::as_const(_dispatcher))
        QObject::disconnect(c);
    finish();
}

std::unique_ptr<StallProbe> StallProbe::fromEnvironment()
{
    const QString path = qEnvironmentVariable(kLogVariable);
    if (path.isEmpty())
        return nullptr;
    // A fresh log per run: the stalls of an earlier run are not this one's.
    QFile::remove(path);
    return std::make_unique<StallProbe>(path);
}

void StallProbe::enter(QObject *receiver, const QEvent *event)
{
    // Only deliveries made directly by the current loop are timed; one sent from within another is
    // part of its time.
    if (_depth++ != _loopDepth)
        return;
    const qint64 now = _clock.nsecsElapsed();
    if (!_inStretch) {
        _inStretch = true;
        _stretchStart = now;
        _deliveries = 0;
        // Below any real duration, so even a delivery of 0 ns sets the names that record prints.
        _longestDelivery = -1;
    }
    // The class name is taken now because the receiver may be gone when the stall is described; a
    // deferred delete destroys it for certain.
    _delivery = {now, int(event->type()), receiver ? receiver->metaObject()->className() : nullptr,
                 event->type() == QEvent::DeferredDelete ? nullptr : receiver};
}

void StallProbe::leave()
{
    --_depth;
    if (_depth < _loopDepth) {
        // The loop run inside this delivery has ended: the delivery that ran it goes on from
        // there, within the stretch of that loop's last events or a new one.
        Suspended outer = _suspended.isEmpty() ? Suspended{{}, _depth} : _suspended.takeLast();
        _loopDepth = outer.loopDepth;
        _delivery = outer.delivery;
        // Only the part after the inner loop counts: with its last turn at 900 ms and the return
        // at 950 ms, 50 ms are added.
        _delivery.start = std::max(_lastEnd, _lastTurn);
        if (!_inStretch) {
            _inStretch = true;
            _stretchStart = _delivery.start;
            _deliveries = 0;
            _longestDelivery = -1;
        }
    }
    if (_depth == _loopDepth)
        delivered(_clock.nsecsElapsed());
}

void StallProbe::delivered(qint64 end)
{
    _lastEnd = end;
    ++_deliveries;
    if (end - _delivery.start > _longestDelivery) {
        _longestDelivery = end - _delivery.start;
        _longestType = _delivery.eventType;
        _longestClass = _delivery.receiverClass;
        _longestReceiver = _delivery.receiver;
    }
}

void StallProbe::loopTurned()
{
    if (_depth > _loopDepth) {
        // A delivery runs a loop of its own, which now waits for the user: what the delivery did
        // before counts, the wait does not.
        const qint64 now = _clock.nsecsElapsed();
        if (_inStretch)
            delivered(now);
        // Saved before _loopDepth moves, so that leave can restore both; from here the inner
        // loop's deliveries are the timed ones.
        _suspended.append({_delivery, _loopDepth});
        _loopDepth = _depth;
        if (_inStretch)
            endStretch(now);
        _lastTurn = now;
        return;
    }
    _lastTurn = _clock.nsecsElapsed();
    // Ends at the last delivery, not now, which leaves out the time since then.
    if (_inStretch)
        endStretch(_lastEnd);
}

void StallProbe::endStretch(qint64 end)
{
    _inStretch = false;
    // Whole milliseconds, rounded down: 200.9 ms does not pass a threshold of 200.
    const qint64 ms = (end - _stretchStart) / 1000000;
    if (ms > _thresholdMs)
        record(ms);
    _longestReceiver = nullptr;
}

void StallProbe::record(qint64 ms)
{
    const QString what =
        describeDelivery(_longestType, _longestClass, _longestReceiver.data())
        + QStringLiteral(" (%1 ms, of %2 deliveries)").arg(_longestDelivery / 1000000).arg(_deliveries);
    Stall stall{ms, what, _screenName ? _screenName() : QString()};
    // Both texts go into one arg call, so a "%3" inside an object's name is not taken for a place
    // marker.
    append(QStringLiteral("stall %1 ms: %2; screen: %3").arg(ms).arg(stall.what, stall.screen));
    // Kept apart from the list, so the longest stall is still known once the list is full.
    if (!_longest || ms > _longest->ms)
        _longest = stall;
    if (_stalls.size() < kKeptStalls)
        _stalls.append(std::move(stall));
}

void StallProbe::reset()
{
    _stalls.clear();
    _longest.reset();
}

void StallProbe::finish()
{
    if (_finished)
        return;
    // Closes the stretch still open; inside a delivery this is skipped, since loopTurned would
    // take it for one running its own loop.
    if (_depth == _loopDepth)
        loopTurned();
    _finished = true;
    append(_longest ? QStringLiteral("longest %1 ms: %2; screen: %3")
                          .arg(_longest->ms)
                          .arg(_longest->what, _longest->screen)
                    : QStringLiteral("longest: no stall over %1 ms").arg(_thresholdMs));
}

void StallProbe::append(const QString &line)
{
    if (_logPath.isEmpty())
        return;
    // One short line per stall, written at once so that a run that is killed keeps its record.
    QFile file(_logPath);
    if (file.open(QIODevice::Append | QIODevice::Text))
        file.write(line.toUtf8() + '\n');
}

}  // namespace lumaret
