/*
 * Runs a tool that prints for 8 s and checks that SystemProcessRunner ends it promptly, on cancel
 * or at the time limit, through pipes and through a terminal. Each case fills one ProcessRequest,
 * starts a second thread if the run is to be cancelled, and blocks in run() or runInTerminal().
 * The moment the run had to stop is kept in stopAt and compared with its end on the same clock.
 */
#include "device_fixture.h"

#include "services/device/child_groups.h"
#include "services/device/process_runner.h"

#include <QElapsedTimer>

#include <atomic>
#include <thread>

using namespace lumaret;
using namespace lumaret::test;
using namespace std::chrono_literals;

namespace {

class StopWhilePrintingTest : public DeviceFixture {
protected:
    // A tool that prints `text` every everySeconds (0: as fast as it can) for 8 s, obeying SIGTERM.
    QString printingTool(const QByteArray &text, double everySeconds) const
    {
        FakeTool t;
        t.banner.clear();
        t.responses = {FakeResponse::when(QString()).repeats(text, everySeconds, 8)};
        return tools.install(QStringLiteral("printing"), t);
    }
};

// Cancel and the time limit are looked at on every pass, whatever the tool prints: the run ends
// within the grace plus 100 ms of the moment it must stop, however busy the tool's output is.
TEST_F(StopWhilePrintingTest, CancelAndTheTimeLimitEndARunWhateverTheToolPrints)
{
    struct Case {
        const char *name;
        bool terminal;
        bool cancel;
        double everySeconds;
    };
    const Case cases[] = {
        {"pipes, cancel, a byte every 10 ms", false, true, 0.01},
        {"pipes, time limit, a byte every 10 ms", false, false, 0.01},
        {"terminal, cancel, a byte every 10 ms", true, true, 0.01},
        {"terminal, time limit, a byte every 10 ms", true, false, 0.01},
        {"pipes, cancel, a flood", false, true, 0},
        {"pipes, time limit, a flood", false, false, 0},
        {"terminal, cancel, a flood", true, true, 0},
        {"terminal, time limit, a flood", true, false, 0},
    };
    // With a stop at about 400 ms, the run must be over by about 2500 ms, long before the tool
    // would finish by itself at 8 s.
    constexpr auto kGrace = 2000ms;
    constexpr auto kLimit = 400ms;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProcessRequest r;
        r.program = printingTool("x", c.everySeconds);
        r.environment = QProcessEnvironment::systemEnvironment();
        r.termGrace = kGrace;
        // 60 s is far beyond the tool's 8 s, so in a cancel case the time limit cannot be what
        // ends the run.
        r.timeout = c.cancel ? 60s : kLimit;
        std::atomic<qint64> stopAt{-1};
        std::atomic<qint64> printed{0};
        QElapsedTimer clock;
        clock.start();
        std::thread canceller;
        if (c.cancel) {
            // The thread works on a copy of r.cancel, and cancelling that copy has to reach the
            // run.
            canceller = std::thread([&, cancel = r.cancel] {
                std::this_thread::sleep_for(kLimit);
                // Noted before cancel(), so the measured delay includes the call itself.
                stopAt = clock.elapsed();
                cancel.cancel();
            });
        } else {
            stopAt = kLimit.count();
        }
        const ProcessResult result =
            c.terminal ? SystemProcessRunner().runInTerminal(r, [&](const QByteArray &chunk) { printed += chunk.size(); })
                       : SystemProcessRunner().run(r);
        const qint64 endedAt = clock.elapsed();
        // Joining also makes sure stopAt is set: after a run that ended early it could still be
        // -1.
        if (canceller.joinable())
            canceller.join();
        if (!c.terminal)
            printed = result.standardOutput.size();
        EXPECT_GT(printed.load(), 0) << "the tool printed while it ran";
        EXPECT_LE(result.standardOutput.size(), ProcessRunner::kMaxCapturedOutput);
        EXPECT_EQ(result.cancelled, c.cancel);
        EXPECT_EQ(result.timedOut, !c.cancel);
        EXPECT_EQ(result.exitCode, -1);
        EXPECT_LT(endedAt - stopAt.load(), (kGrace + 100ms).count()) << "ended " << endedAt << " ms in";
        EXPECT_EQ(ChildGroups::count(), 0);
    }
}

}  // namespace
