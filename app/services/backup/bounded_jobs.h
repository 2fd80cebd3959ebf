#pragma once

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QThreadPool>

#include <deque>
#include <functional>
#include <memory>

namespace lumaret {

// Runs jobs on workers of its own, at most maxRunning at once; the others wait in arrival
// order. Its own workers: long jobs never hold up the global pool's, and the limit holds on a
// machine with fewer cores than maxRunning. Belongs to the thread of context (the UI thread): submit() is called there and never
// blocks, and completions are handled there. Must outlive its running jobs.
class BoundedJobs final {
public:
    BoundedJobs(int maxRunning, QObject *context);
    ~BoundedJobs();
    BoundedJobs(const BoundedJobs &) = delete;
    BoundedJobs &operator=(const BoundedJobs &) = delete;

    // work runs on a worker with its own copies of whatever it captured; its result or exception
    // completes the returned future.
    QFuture<QString> submit(std::function<QString()> work);

    int running() const { return _running; }
    int waiting() const { return int(_waiting.size()); }

private:
    void start(std::function<QString()> work, std::shared_ptr<QPromise<QString>> promise);
    void finished();

    int _max;
    QObject *_context;
    std::unique_ptr<QThreadPool> _pool;
    int _running = 0;
    std::deque<std::function<void()>> _waiting;
};

}  // namespace lumaret
