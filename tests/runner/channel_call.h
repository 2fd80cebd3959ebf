#pragma once

#include "services/base/method_channel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <optional>

namespace lumaret::test {

// Sends one call and runs the event loop until it is answered; none after `timeoutMs`.
inline std::optional<MethodReply> callChannel(ChannelRegistry &registry, const QString &channel,
                                              const QString &method,
                                              const QVariant &arguments = {},
                                              int timeoutMs = 5000)
{
    std::optional<MethodReply> reply;
    QEventLoop loop;
    QObject context;
    registry.invokeMethod(channel, MethodCall{method, arguments}, &context,
                          [&](const MethodReply &r) {
                              reply = r;
                              loop.quit();
                          });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return reply;
}

// Runs the event loop until `done` holds or `timeoutMs` passes; returns `done()`.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

}  // namespace lumaret::test
