#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/windows/desktop/ui_loop_win32.h"

namespace tarvik::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Every test arms a late stop so that a broken loop fails the test instead of hanging the run.
constexpr auto SAFETY_STOP = 10s;

class WindowsUiLoopTest : public ::testing::Test {
  protected:
    void run_with_safety_stop() {
        // The late timer sets the flag before it stops the loop, so run() returning by this way is
        // told apart from a stop by the test's own action.
        loop.start_timer(SAFETY_STOP, [this] {
            timed_out = true;
            loop.stop();
        });
        loop.run();
        ASSERT_FALSE(timed_out) << "the loop never got to its stop";
    }

    WindowsUiLoop loop;
    bool timed_out = false;
};

TEST_F(WindowsUiLoopTest, ActionsPostedFromAnotherThreadRunOnTheUiThreadInPostingOrder) {
    const DWORD ui_thread = GetCurrentThreadId();
    constexpr int ACTION_COUNT = 500;
    // Filled only by actions on the UI thread and read after the loop has ended, so no lock is
    // needed.
    std::vector<int> order;
    std::vector<DWORD> threads;
    std::thread poster([&] {
        for (int index = 0; index < ACTION_COUNT; ++index) {
            loop.post([&, index] {
                order.push_back(index);
                threads.push_back(GetCurrentThreadId());
            });
        }
        // Posted last, so in posting order the 500 actions have run by the time the loop stops.
        loop.post([&] { loop.stop(); });
    });
    run_with_safety_stop();
    poster.join();

    ASSERT_EQ(order.size(), static_cast<std::size_t>(ACTION_COUNT));
    for (int index = 0; index < ACTION_COUNT; ++index) {
        EXPECT_EQ(order[static_cast<std::size_t>(index)], index);
        EXPECT_EQ(threads[static_cast<std::size_t>(index)], ui_thread);
    }
}

TEST_F(WindowsUiLoopTest, ActionPostedBeforeTheLoopRunsWaitsForIt) {
    bool ran = false;
    // Joined at once, so the action is certainly queued before the checks below.
    std::thread([&] { loop.post([&] { ran = true; }); }).join();
    loop.post([&] { loop.stop(); });
    // Gives an action that wrongly runs without the loop time to show itself.
    Sleep(50);
    EXPECT_FALSE(ran);

    run_with_safety_stop();
    EXPECT_TRUE(ran);
}

TEST_F(WindowsUiLoopTest, PostFromTheUiThreadNeverRunsInsideTheCall) {
    std::vector<int> order;
    loop.post([&] {
        // Posted before 1 is recorded: if post() ran its action inside the call, the order would
        // be 2, 1.
        loop.post([&] { order.push_back(2); });
        order.push_back(1);
        loop.post([&] { loop.stop(); });
    });
    run_with_safety_stop();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(WindowsUiLoopTest, TimersRunOnTheUiThreadNoEarlierThanAskedAndInDeadlineOrder) {
    const DWORD ui_thread = GetCurrentThreadId();
    struct Fired {
        int delay_ms;
        Clock::duration after;
        DWORD thread;
    };
    std::vector<Fired> fired;
    // Taken before the timers are armed, so a timer that waits its full delay cannot measure less
    // than that.
    const auto start = Clock::now();
    // Armed out of order, so firing in arming order would give 250 first instead of 0.
    for (const int delay_ms : {250, 0, 100, 30}) {
        loop.start_timer(std::chrono::milliseconds(delay_ms), [&, delay_ms] {
            fired.push_back({delay_ms, Clock::now() - start, GetCurrentThreadId()});
            if (fired.size() == 4) {
                loop.stop();
            }
        });
    }
    run_with_safety_stop();

    ASSERT_EQ(fired.size(), 4U);
    const int expected_order[] = {0, 30, 100, 250};
    for (std::size_t index = 0; index < fired.size(); ++index) {
        EXPECT_EQ(fired[index].delay_ms, expected_order[index]);
        EXPECT_GE(fired[index].after, std::chrono::milliseconds(fired[index].delay_ms));
        EXPECT_EQ(fired[index].thread, ui_thread);
    }
}

TEST_F(WindowsUiLoopTest, RunsAgainAfterAStop) {
    int runs = 0;
    // A stop left over from the first round would end the second run before its action, and runs
    // would stay at 1.
    for (int round = 0; round < 2; ++round) {
        loop.post([&] {
            ++runs;
            loop.stop();
        });
        run_with_safety_stop();
    }
    EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace tarvik::platform
