#pragma once

#include <QDeadlineTimer>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace lumaret::test {

// For one scope, the shared thread pool has `threads` threads and `busy` of them are taken by
// tasks that end only with the scope: a machine with one core, or one whose other work holds the
// pool.
class ScarceSharedPool final {
public:
    ScarceSharedPool(int threads, int busy) : _saved(QThreadPool::globalInstance()->maxThreadCount()), _busy(busy)
    {
        QThreadPool *pool = QThreadPool::globalInstance();
        pool->waitForDone();
        pool->setMaxThreadCount(threads);
        for (int i = 0; i < busy; ++i) {
            pool->start([this] {
                _started.release();
                _release.acquire();
            });
        }
        _started.acquire(busy);
    }
    ~ScarceSharedPool()
    {
        _release.release(_busy);
        QThreadPool::globalInstance()->waitForDone();
        QThreadPool::globalInstance()->setMaxThreadCount(_saved);
    }
    ScarceSharedPool(const ScarceSharedPool &) = delete;
    ScarceSharedPool &operator=(const ScarceSharedPool &) = delete;

    // Waits up to ms for done(), calling wait (an event loop turn, a short sleep) meanwhile. Work
    // that never finishes holds a pool thread for good, and the pool would wait for it at exit: the
    // test program ends here instead, failing, after saying what never finished.
    static void finishOrEnd(const std::function<bool()> &done, const char *what, int ms = 60000,
                            const std::function<void()> &wait = [] { QThread::msleep(5); })
    {
        const QDeadlineTimer deadline(ms);
        while (!done()) {
            if (deadline.hasExpired()) {
                std::fprintf(stderr, "%s never finished: stuck waiting on the shared pool\n", what);
                std::fflush(stderr);
                std::_Exit(1);
            }
            wait();
        }
    }

private:
    int _saved;
    int _busy;
    QSemaphore _started, _release;
};

}  // namespace lumaret::test
