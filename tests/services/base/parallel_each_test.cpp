#include "services/base/worker.h"
#include "support/scarce_pool.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <atomic>
#include <stdexcept>
#include <vector>

using namespace lumaret;
using namespace lumaret::test;

// Every index is handed out exactly once, whether the pool has threads to spare, none (the caller
// is its only thread) or all of them busy.
TEST(ParallelEach, EveryIndexOnceWhateverThePoolHasFree)
{
    struct Case {
        const char *name;
        int threads, busy;
        bool fromPool;  // called from a task of the shared pool itself
    };
    const Case cases[] = {
        {"idle pool of four", 4, 0, false},
        {"one thread, the caller's", 1, 0, true},
        {"two threads, the caller's and a busy one", 2, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScarceSharedPool pool(c.threads, c.busy);
        std::vector<std::atomic<int>> seen(5000);
        auto each = [&seen] {
            parallelEach(qsizetype(seen.size()), [&seen](qsizetype i) { ++seen[size_t(i)]; });
        };
        if (c.fromPool) {
            QFuture<void> done = runInWorker(each);
            ScarceSharedPool::finishOrEnd([&done] { return done.isFinished(); }, c.name);
        } else {
            each();
        }
        for (size_t i = 0; i < seen.size(); ++i)
            ASSERT_EQ(seen[i].load(), 1) << i;
    }
}

// A failure comes back to the caller with its own type, once every helper has stopped.
TEST(ParallelEach, AFailureReachesTheCallerWithItsOwnType)
{
    EXPECT_THROW(parallelEach(100000,
                              [](qsizetype i) {
                                  if (i == 10)
                                      throw std::out_of_range("ten");
                              }),
                 std::out_of_range);
    EXPECT_NO_THROW(parallelEach(0, [](qsizetype) { throw std::logic_error("never called"); }));
}
