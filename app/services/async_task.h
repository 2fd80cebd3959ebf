#pragma once

#include <QFuture>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <type_traits>
#include <utility>

namespace lumaret {

// Runs fn on the global thread pool. Unlike a bare QtConcurrent::run, an exception thrown by fn
// reaches QFuture::result() (or the failure handler of a continuation) with its own type.
// fn must own everything it uses: capture values, never `this`, a widget or a model.
template <typename Fn>
auto runTask(Fn fn) -> QFuture<std::invoke_result_t<Fn &>>
{
    using R = std::invoke_result_t<Fn &>;
    return QtConcurrent::run([fn = std::move(fn)](QPromise<R> &promise) mutable {
        try {
            if constexpr (std::is_void_v<R>)
                fn();
            else
                promise.addResult(fn());
        } catch (...) {
            promise.setException(std::current_exception());
        }
    });
}

}  // namespace lumaret
