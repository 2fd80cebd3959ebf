/*
 * The job that opens a lane starts one pool runner, which drains that lane until it is empty and
 * then erases it; later jobs for the key just join its deque.
 */
#include "serial_lanes.h"

#include <QThreadPool>

namespace lumaret {

SerialLanes &SerialLanes::shared()
{
    static SerialLanes lanes;
    return lanes;
}

void SerialLanes::enqueue(const QString &key, std::function<void()> job)
{
    {
        std::lock_guard lock(_mutex);
        auto lane = _lanes.find(key);
        if (lane != _lanes.end()) {
            lane->push_back(std::move(job));
            return;
        }
        _lanes.insert(key, {}).value().push_back(std::move(job));
    }
    QThreadPool::globalInstance()->start([this, key] { drain(key); });
}

void SerialLanes::drain(const QString &key)
{
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard lock(_mutex);
            auto lane = _lanes.find(key);
            // Testing and erasing under one lock keeps enqueue() from adding a job to a lane whose
            // runner is leaving.
            if (lane->empty()) {
                _lanes.erase(lane);
                return;
            }
            job = std::move(lane->front());
            lane->pop_front();
        }
        // Run unlocked, so a job may itself post work.
        job();
    }
}

}  // namespace lumaret
