#pragma once

#include <QObject>

#include <functional>

namespace lumaret {

// Hands percentages from a worker thread to a receiver's thread. Made on the receiver's thread;
// the worker calls report() and, when done, finish() (which schedules the relay's deletion on its
// own thread). The connection is queued and context-bound, so nothing arrives once the receiver is
// destroyed.
class ProgressRelay final : public QObject {
    Q_OBJECT
public:
    ProgressRelay(QObject *receiver, std::function<void(int)> onProgress);

    void report(int percent) { Q_EMIT progressed(percent); }
    void finish() { deleteLater(); }

Q_SIGNALS:
    void progressed(int percent);
};

}  // namespace lumaret
