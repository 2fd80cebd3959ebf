/*
 * Pins down the contract of method channels: a call goes through the registry to the handler of
 * its channel, and the answer returns to the caller's callback, both from the event loop. Each
 * test has its own registry, so no handler is shared between them. A call's context object decides
 * whether its callback may still run, so it has to outlive the wait wherever a reply is expected.
 */
#include "channel_call.h"

#include <gtest/gtest.h>

#include <memory>

namespace lumaret {
namespace {

using test::callChannel;
using test::waitUntil;

TEST(MethodChannel, AnswersOnlyFromTheEventLoop)
{
    ChannelRegistry registry;
    MethodChannel channel(registry, QStringLiteral("t/echo"));
    bool handled = false;
    channel.setMethodCallHandler([&](const MethodCall &call, const MethodResult &result) {
        handled = true;
        result.success(call.arguments);
    });
    std::optional<MethodReply> reply;
    QObject context;
    // Nested and mixed values, to show that the arguments come back unchanged in structure and
    // type.
    const QVariantMap args{{QStringLiteral("list"), QVariantList{1, 2.5, QStringLiteral("x")}}};
    channel.invokeMethod(QStringLiteral("echo"), args, &context,
                         [&](const MethodReply &r) { reply = r; });
    // Neither the handler nor the reply runs inside the sender's call.
    EXPECT_FALSE(handled);
    EXPECT_FALSE(reply);
    ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }));
    EXPECT_TRUE(reply->isSuccess());
    EXPECT_EQ(reply->value, QVariant(args));
}

TEST(MethodChannel, NobodyListeningIsNotImplemented)
{
    ChannelRegistry registry;
    const auto reply = callChannel(registry, QStringLiteral("t/none"), QStringLiteral("x"));
    // An answer must arrive even with no handler; silence would make callChannel() return none
    // after its 5000 ms.
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->kind, MethodReply::Kind::NotImplemented);
}

TEST(MethodChannel, FirstAnswerCountsAndErrorsCarryCodeAndMessage)
{
    ChannelRegistry registry;
    registry.setHandler(QStringLiteral("t/err"), [](const MethodCall &, const MethodResult &r) {
        r.error(QStringLiteral("args"), QStringLiteral("path manquant"));
        // The second answer has to be ignored: the caller sees the error sent first, not this
        // success.
        r.success(1);
        EXPECT_TRUE(r.answered());
    });
    int replies = 0;
    QObject context;
    std::optional<MethodReply> reply;
    registry.invokeMethod(QStringLiteral("t/err"), {QStringLiteral("m"), {}}, &context,
                          [&](const MethodReply &r) {
                              ++replies;
                              reply = r;
                          });
    ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }));
    // Waiting stops at the first reply. This extra turn would deliver a second one, if it had been
    // queued, before the count is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(replies, 1);
    EXPECT_TRUE(reply->isError());
    EXPECT_EQ(reply->errorCode, QStringLiteral("args"));
    EXPECT_EQ(reply->errorMessage, QStringLiteral("path manquant"));
}

TEST(MethodChannel, LateAnswerAfterCallerIsGoneIsDropped)
{
    ChannelRegistry registry;
    // Keeps the result past the handler's return, as a handler does that answers later.
    std::optional<MethodResult> held;
    registry.setHandler(QStringLiteral("t/late"),
                        [&](const MethodCall &, const MethodResult &r) { held = r; });
    bool called = false;
    auto context = std::make_unique<QObject>();
    registry.invokeMethod(QStringLiteral("t/late"), {QStringLiteral("m"), {}}, context.get(),
                          [&](const MethodReply &) { called = true; });
    ASSERT_TRUE(waitUntil([&] { return held.has_value(); }));
    // The order matters: the call has reached the handler but is unanswered when its context dies.
    // Answering must then neither crash nor run the callback.
    context.reset();
    held->success(QStringLiteral("too late"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

TEST(MethodChannel, HandlerLeavesWithItsChannel)
{
    ChannelRegistry registry;
    {
        MethodChannel channel(registry, QStringLiteral("t/gone"));
        channel.setMethodCallHandler(
            [](const MethodCall &, const MethodResult &r) { r.success(); });
        EXPECT_TRUE(registry.hasHandler(QStringLiteral("t/gone")));
    }
    // The channel's destructor took its handler out of the registry, so the call is answered like
    // one to a name never registered.
    const auto reply = callChannel(registry, QStringLiteral("t/gone"), QStringLiteral("m"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->kind, MethodReply::Kind::NotImplemented);
}

}  // namespace
}  // namespace lumaret
