/*
 * Caps concurrent jobs with a plain counter and a queue of closures. A job's completion, handled
 * on the context's thread, frees its slot and starts the next closure. Neither has a lock, so
 * submit() must be called on that thread.
 */
#include "bounded_jobs.h"

#include "services/base/worker.h"

namespace lumaret {

namespace {
using Promise = QPromise<QString>;
}  // namespace

BoundedJobs::BoundedJobs(int maxRunning, QObject *context)
    : _max(maxRunning), _context(context), _pool(std::make_unique<QThreadPool>())
{
    _pool->setMaxThreadCount(maxRunning);
}

BoundedJobs::~BoundedJobs() = default;

QFuture<QString> BoundedJobs::submit(std::function<QString()> work)
{
    auto promise = std::make_shared<Promise>();
    promise->start();
    QFuture<QString> future = promise->future();
    if (_running < _max)
        start(std::move(work), promise);
    else
        _waiting.push_back([this, work = std::move(work), promise]() mutable {
            start(std::move(work), promise);
        });
    return future;
}

void BoundedJobs::start(std::function<QString()> work, std::shared_ptr<Promise> promise)
{
    // Counted before the worker begins, so the loop in finished() stops at _max.
    ++_running;
    runInWorker(_pool.get(), std::move(work)).then(_context, [this, promise](QFuture<QString> done) {
        // Runs before the promise completes, so a continuation calling submit() cannot overtake
        // waiting jobs.
        finished();
        try {
            // result() rethrows what work threw, which then reaches the caller's future.
            promise->addResult(done.result());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
}

void BoundedJobs::finished()
{
    --_running;
    // The freed slot goes to the oldest waiting job at once, so arrival order holds.
    while (_running < _max && !_waiting.empty()) {
        auto next = std::move(_waiting.front());
        _waiting.pop_front();
        next();
    }
}

}  // namespace lumaret
