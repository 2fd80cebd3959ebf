#pragma once

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPromise>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace lumaret {

// One piece of work that several callers wait for. A QFuture keeps a single continuation: a
// second then() on a future that is still running replaces the first, whose caller never hears
// the answer. A SharedFuture hands every caller a future of its own, finished from the shared
// work on the thread of the context given (its result, its exception, or cancelled with it).
// Once the work is done, take() returns the finished work itself, on which a continuation runs
// at once in the caller. Copies share the work. The context's thread only.
template <typename T>
class SharedFuture final {
public:
    SharedFuture() = default;

    SharedFuture(QFuture<T> work, QObject *context) : _state(std::make_shared<State>())
    {
        _state->work = work;
        const std::shared_ptr<State> state = _state;
        work.then(context, [state](QFuture<T> done) { state->deliver(done); })
            .onCanceled(context, [state] { state->cancel(); });
    }

    bool isValid() const { return bool(_state); }

    QFuture<T> take() const
    {
        if (_state->done)
            return _state->work;
        auto promise = std::make_shared<QPromise<T>>();
        promise->start();
        _state->waiting.append(promise);
        return promise->future();
    }

private:
    struct State {
        QFuture<T> work;
        QList<std::shared_ptr<QPromise<T>>> waiting;
        bool done = false;

        void deliver(QFuture<T> finished)
        {
            done = true;
            for (const std::shared_ptr<QPromise<T>> &promise : std::exchange(waiting, {})) {
                try {
                    if constexpr (std::is_void_v<T>)
                        finished.waitForFinished();
                    else
                        promise->addResult(finished.result());
                } catch (...) {
                    promise->setException(std::current_exception());
                }
                promise->finish();
            }
        }

        void cancel()
        {
            done = true;
            for (const std::shared_ptr<QPromise<T>> &promise : std::exchange(waiting, {})) {
                promise->future().cancel();
                promise->finish();
            }
        }
    };

    std::shared_ptr<State> _state;
};

}  // namespace lumaret
