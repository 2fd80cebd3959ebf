/*
 * Ties a progress callback to its receiver's event loop.
 */
#include "progress_relay.h"

namespace lumaret {

ProgressRelay::ProgressRelay(QObject *receiver, std::function<void(int)> onProgress)
{
    // Queued, so report() never runs onProgress itself.
    connect(this, &ProgressRelay::progressed, receiver, std::move(onProgress), Qt::QueuedConnection);
}

}  // namespace lumaret
