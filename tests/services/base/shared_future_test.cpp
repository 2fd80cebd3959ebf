/*
 * Checks that one piece of work can be waited on by several callers, each through its own take().
 * Three promises driven by hand end in a result, an exception and a cancellation, and events are
 * processed in between so that continuations bound to the context object can run.
 */
#include "services/base/shared_future.h"

#include <QPromise>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace lumaret {
namespace {

struct Answer {
    int value = 0;
    bool failed = false;
    bool called = false;
};

// Every caller of shared work hears its end: its result, its exception or its cancellation,
// whether it asked while the work ran or after it had finished.
TEST(SharedFuture, EveryCallerHearsTheEnd)
{
    QObject context;
    QPromise<int> work;
    work.start();
    const SharedFuture<int> shared(work.future(), &context);
    QList<Answer> answers(3);
    const auto ask = [&](int k) {
        // Takes the future rather than the int, since a continuation taking the plain value is
        // skipped when the work fails.
        shared.take().then(&context, [&answers, k](QFuture<int> done) {
            answers[k].called = true;
            try {
                answers[k].value = done.result();
            } catch (const std::runtime_error &) {
                answers[k].failed = true;
            }
        });
    };
    ask(0);
    ask(1);
    work.addResult(7);
    work.finish();
    QCoreApplication::processEvents();
    // No events are processed after this call, so asking for finished work must run the
    // continuation before the checks below.
    ask(2);
    for (const Answer &a : answers) {
        EXPECT_TRUE(a.called);
        EXPECT_EQ(a.value, 7);
    }

    QPromise<int> failing;
    failing.start();
    const SharedFuture<int> broken(failing.future(), &context);
    bool failedTwice[2] = {false, false};
    for (bool &failed : failedTwice)
        broken.take().then(&context, [&failed](QFuture<int> done) {
            try {
                done.result();
            } catch (const std::runtime_error &) {
                failed = true;
            }
        });
    failing.setException(std::make_exception_ptr(std::runtime_error("no")));
    failing.finish();
    QCoreApplication::processEvents();
    EXPECT_TRUE(failedTwice[0] && failedTwice[1]);

    QPromise<int> dropped;
    dropped.start();
    const SharedFuture<int> cancelled(dropped.future(), &context);
    // Taken before the cancellation, so the end has to reach a future already handed out.
    const QFuture<int> mine = cancelled.take();
    dropped.future().cancel();
    dropped.finish();
    QCoreApplication::processEvents();
    EXPECT_TRUE(QTest::qWaitFor([&] { return mine.isFinished(); }, 1000));
    EXPECT_TRUE(mine.isCanceled());
}

}  // namespace
}  // namespace lumaret
