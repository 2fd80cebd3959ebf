#include "services/base/stall_probe.h"

#include <QAbstractEventDispatcher>
#include <QEvent>
#include <QFile>
#include <QMetaEnum>
#include <QObject>

namespace lumaret {

namespace {

constexpr int kNamedAncestors = 3;

QString eventTypeName(int type)
{
    const QMetaEnum types = QMetaEnum::fromType<QEvent::Type>();
    const char *name = types.valueToKey(type);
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
    _clock.start();
    if (QAbstractEventDispatcher *d = QAbstractEventDispatcher::instance()) {
        _dispatcher << QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, d,
                                        [this] { loopTurned(); });
        _dispatcher << QObject::connect(d, &QAbstractEventDispatcher::awake, d,
                                        [this] { loopTurned(); });
    }
}

StallProbe::~StallProbe()
{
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
    if (_depth++ > 0)
        return;
    _deliveryStart = _clock.nsecsElapsed();
    if (!_inStretch) {
        _inStretch = true;
        _stretchStart = _deliveryStart;
        _deliveries = 0;
        _longestDelivery = -1;
    }
    _eventType = int(event->type());
    _receiverClass = receiver ? receiver->metaObject()->className() : nullptr;
    _receiver = event->type() == QEvent::DeferredDelete ? nullptr : receiver;
}

void StallProbe::leave()
{
    if (--_depth > 0)
        return;
    _lastEnd = _clock.nsecsElapsed();
    ++_deliveries;
    if (_lastEnd - _deliveryStart > _longestDelivery) {
        _longestDelivery = _lastEnd - _deliveryStart;
        _longestType = _eventType;
        _longestClass = _receiverClass;
        _longestReceiver = _receiver;
    }
    _receiver = nullptr;
}

void StallProbe::loopTurned()
{
    if (_depth > 0 || !_inStretch)
        return;
    _inStretch = false;
    const qint64 ms = (_lastEnd - _stretchStart) / 1000000;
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
    append(QStringLiteral("stall %1 ms: %2; screen: %3").arg(ms).arg(stall.what, stall.screen));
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
    if (_depth == 0)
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
