#include "worker.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>

namespace lumaret {

namespace {

// What the caller and its helpers share. A helper may start after the caller has finished (the
// pool ran it late): it then finds the state closed and touches nothing of the caller's.
struct EachState {
    qsizetype count = 0;
    const std::function<void(qsizetype)> *work = nullptr;
    std::atomic<qsizetype> next{0};
    std::atomic<bool> stop{false};
    QMutex mutex;
    QWaitCondition idle;
    int running = 0;  // helpers inside drain(); guarded by mutex
    bool closed = false;
    std::exception_ptr failure;

    void drain()
    {
        while (!stop.load(std::memory_order_relaxed)) {
            const qsizetype i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= count)
                return;
            try {
                (*work)(i);
            } catch (...) {
                QMutexLocker lock(&mutex);
                if (!failure)
                    failure = std::current_exception();
                stop = true;
            }
        }
    }
};

}  // namespace

QThreadPool *backgroundPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(std::max(3, QThread::idealThreadCount()));
        p->setObjectName(QStringLiteral("background"));
        // As for the global pool: the application waits for the work under way before it goes,
        // so that no worker still runs while the program's statics are taken down.
        qAddPostRoutine([] { backgroundPool()->waitForDone(); });
        return p;
    }();
    return pool;
}

void lowerThreadPriority()
{
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
    // Per thread on Linux: the thread id names this thread alone. A refusal leaves it as it was.
    const int current = getpriority(PRIO_PROCESS, id_t(gettid()));
    if (current < kBackgroundNice)
        setpriority(PRIO_PROCESS, id_t(gettid()), kBackgroundNice);
}

void parallelEach(qsizetype count, const std::function<void(qsizetype)> &work, QThreadPool *pool)
{
    if (count <= 0)
        return;
    auto state = std::make_shared<EachState>();
    state->count = count;
    state->work = &work;
    const qsizetype helpers = qMin<qsizetype>(count - 1, pool ? pool->maxThreadCount() : 0);
    for (qsizetype i = 0; i < helpers; ++i) {
        const bool started = pool->tryStart([state] {
            {
                QMutexLocker lock(&state->mutex);
                if (state->closed)
                    return;
                ++state->running;
            }
            state->drain();
            QMutexLocker lock(&state->mutex);
            if (--state->running == 0)
                state->idle.wakeAll();
        });
        if (!started)
            break;
    }
    state->drain();
    QMutexLocker lock(&state->mutex);
    state->closed = true;
    while (state->running > 0)
        state->idle.wait(&state->mutex);
    if (state->failure)
        std::rethrow_exception(state->failure);
}

}  // namespace lumaret
