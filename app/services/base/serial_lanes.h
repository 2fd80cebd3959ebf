#pragma once

#include <QFuture>
#include <QHash>
#include <QPromise>
#include <QString>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>

namespace lumaret {

// Background work that must not overlap per key (one file, say): jobs of one key run one after
// the other, in the order they were posted, on the global thread pool; jobs of different keys
// run side by side. Each job sees everything its predecessors on the key did. Any thread.
class SerialLanes final {
public:
    // The process-wide lanes.
    static SerialLanes &shared();

    // Queues work() behind the key's earlier jobs. The future carries work's result, or any
    // exception it throws with its own type. work must own copies of everything it uses.
    template <typename F>
    auto run(const QString &key, F work) -> QFuture<std::invoke_result_t<F>>
    {
        using T = std::invoke_result_t<F>;
        auto promise = std::make_shared<QPromise<T>>();
        promise->start();
        QFuture<T> future = promise->future();
        enqueue(key, [promise, work = std::move(work)]() mutable {
            try {
                if constexpr (std::is_void_v<T>)
                    work();
                else
                    promise->addResult(work());
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
        return future;
    }

private:
    void enqueue(const QString &key, std::function<void()> job);
    void drain(const QString &key);

    std::mutex _mutex;
    // A key is present exactly while a runner drains it.
    QHash<QString, std::deque<std::function<void()>>> _lanes;
};

}  // namespace lumaret
