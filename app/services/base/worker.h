#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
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

}  // namespace lumaret
