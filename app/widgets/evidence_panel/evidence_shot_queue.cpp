/*
 * A mutex guards the paths and both flags, and a wait condition lets take() sleep until provide()
 * or stop() changes them.
 */
#include "widgets/evidence_panel/evidence_shot_queue.h"

namespace lumaret {

void EvidenceShotQueue::provide(qsizetype index, const QString &path)
{
    const QMutexLocker lock(&_mutex);
    if (index >= 0 && index < _shots.size())
        _shots[index] = path;
    _arrived.wakeAll();
}

bool EvidenceShotQueue::stop()
{
    const QMutexLocker lock(&_mutex);
    _stopped = true;
    _arrived.wakeAll();
    return _committed;
}

std::optional<bool> EvidenceShotQueue::commitUnlessStopped(const std::function<bool()> &commit)
{
    const QMutexLocker lock(&_mutex);
    if (_stopped)
        return std::nullopt;
    // Runs under the mutex, so a concurrent stop() waits until the commit has finished and its
    // result is recorded.
    _committed = commit();
    return _committed;
}

std::optional<QString> EvidenceShotQueue::take(qsizetype index)
{
    QMutexLocker lock(&_mutex);
    // Any arrival wakes the waiter, so it checks its own slot again.
    while (!_stopped && index >= 0 && index < _shots.size() && !_shots[index])
        _arrived.wait(&_mutex);
    if (_stopped || index < 0 || index >= _shots.size())
        return std::nullopt;
    return _shots[index];
}

}  // namespace lumaret
