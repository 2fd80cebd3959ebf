#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace lumaret {

// Runs work() on a one-shot worker of pool. Unlike a bare QtConcurrent::run, the
// future carries any exception with its own type (QtConcurrent wraps exceptions that do not
// derive from QException in QUnhandledException), so callers catch WrongBackupPassword,
// SqliteError and the like directly. work must own copies of everything it uses.
template <typename F>
auto runInWorker(QThreadPool *pool, F work) -> QFuture<std::invoke_result_t<F>>
{
    using T = std::invoke_result_t<F>;
    return QtConcurrent::run(pool, [work = std::move(work)](QPromise<T> &promise) mutable {
        try {
            if constexpr (std::is_void_v<T>)
                work();
            else
                promise.addResult(work());
        } catch (...) {
            promise.setException(std::current_exception());
        }
    });
}

// The same on a worker of the global pool.
template <typename F>
auto runInWorker(F work) -> QFuture<std::invoke_result_t<F>>
{
    return runInWorker(QThreadPool::globalInstance(), std::move(work));
}

// The pool of bulk work that the window does not wait for at every moment: encoding and writing
// captures, laying out and writing a dossier. Its threads run at a lower
// scheduling priority (a niceness of kBackgroundNice on Linux), so that on a machine of two
// cores the user-interface thread gets the processor first whenever it has something to do,
// while the bulk work still takes every cycle the interface leaves. At least three threads: a
// dossier's writer waits on one of them for the whole build. The application waits for its work
// before it ends, as it does for the global pool's.
QThreadPool *backgroundPool();
inline constexpr int kBackgroundNice = 10;
// Lowers the calling thread's scheduling priority to the background pool's, once per thread.
void lowerThreadPriority();

// runInWorker on the background pool.
template <typename F>
auto runInBackground(F work) -> QFuture<std::invoke_result_t<F>>
{
    return runInWorker(backgroundPool(), [work = std::move(work)]() mutable {
        lowerThreadPriority();
        return work();
    });
}

// Calls work(i) for every i in [0, count), on the calling thread and on the threads of pool that
// are idle at the moment of the call. Helpers are only ever handed to a free thread, never queued,
// so a caller that is itself one of pool's threads never waits for work that no thread is left to
// run: on a pool of one thread, or one whose threads are all busy, the caller does it all. Every
// index is handed out once; the first exception work throws stops handing out the others and is
// rethrown here, as it was thrown, once every helper has stopped.
void parallelEach(qsizetype count, const std::function<void(qsizetype)> &work,
                  QThreadPool *pool = QThreadPool::globalInstance());

}  // namespace lumaret
