#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>

#include <gtest/gtest.h>

#include <ostream>

namespace lumaret::test {

inline QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

// Runs the event loop until the future is finished, so that continuations posted to this (the
// UI) thread can run; never blocks the loop itself.
template <typename T>
bool waitFor(const QFuture<T> &future, int timeoutMs = 20000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return future.isFinished();
}

// The message of the exception that call throws, of type E; fails the test otherwise.
template <typename E, typename F>
QString messageOf(F &&call)
{
    try {
        call();
    } catch (const E &e) {
        return QString::fromStdString(e.what());
    }
    ADD_FAILURE() << "no exception of the expected type";
    return {};
}

}  // namespace lumaret::test
