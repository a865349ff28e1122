#include "app/ui_action_queue.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake/fake_ui_loop.h"

namespace tarvik {
namespace {

using namespace std::chrono_literals;

// A queue over a hand-turned loop and a hand-set clock.
class UiActionQueueTest : public ::testing::Test {
  protected:
    void advance(std::chrono::milliseconds by) { now += by; }

    fake::FakeUiLoop loop;
    UiActionQueue::Clock::time_point now{};
    UiActionQueue queue{loop, [this] { return now; }};
    std::vector<std::string> ran;
};

TEST_F(UiActionQueueTest, NeverRunsInsideTheCallAndKeepsPostingOrder) {
    for (int i = 0; i < 5; ++i) {
        queue.post_to_ui(0ms, [this, i] { ran.push_back(std::to_string(i)); });
    }
    EXPECT_TRUE(ran.empty());
    loop.run_posted();
    EXPECT_EQ(ran, (std::vector<std::string>{"0", "1", "2", "3", "4"}));
}

TEST_F(UiActionQueueTest, DelayedActionsWaitAtLeastTheirDelayAndKeepOrderAmongEqualDelays) {
    queue.post_to_ui(50ms, [this] { ran.push_back("a"); });
    queue.post_to_ui(10ms, [this] { ran.push_back("b"); });
    queue.post_to_ui(50ms, [this] { ran.push_back("c"); });
    queue.post_to_ui(0ms, [this] { ran.push_back("now"); });
    loop.run_posted();
    EXPECT_EQ(ran, (std::vector<std::string>{"now"}));

    ASSERT_FALSE(loop.timers.empty());
    EXPECT_EQ(loop.timers.back().delay, 10ms);
    advance(9ms);
    loop.fire_timers();  // a timer that fires early runs nothing and re-arms
    EXPECT_EQ(ran.size(), 1u);
    advance(1ms);
    loop.fire_timers();
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "b"}));
    advance(40ms);
    loop.fire_timers();
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "b", "a", "c"}));
    EXPECT_TRUE(loop.timers.empty());
}

TEST_F(UiActionQueueTest, FailingActionEndsOnlyItself) {
    queue.post_to_ui(0ms, [this] { ran.push_back("before"); });
    queue.post_to_ui(0ms, [] { throw std::runtime_error("broken action"); });
    queue.post_to_ui(0ms, [] { throw 42; });
    queue.post_to_ui(0ms, [this] { ran.push_back("after"); });
    EXPECT_NO_THROW(loop.run_posted());
    EXPECT_EQ(ran, (std::vector<std::string>{"before", "after"}));
}

TEST_F(UiActionQueueTest, ActionPostedByAnActionRunsOnALaterTurn) {
    queue.post_to_ui(0ms, [this] {
        queue.post_to_ui(0ms, [this] { ran.push_back("inner"); });
        ran.push_back("outer");
    });
    queue.post_to_ui(0ms, [this] { ran.push_back("second"); });
    loop.run_posted();
    EXPECT_EQ(ran, (std::vector<std::string>{"outer", "second", "inner"}));
}

TEST_F(UiActionQueueTest, PostsFromManyThreadsAllArriveInEachThreadsOrder) {
    std::vector<std::thread> threads;
    std::mutex ran_lock;
    std::vector<std::pair<int, int>> seen;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                queue.post_to_ui(0ms, [&, t, i] {
                    std::lock_guard lock(ran_lock);
                    seen.emplace_back(t, i);
                });
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    loop.run_posted();
    ASSERT_EQ(seen.size(), 800u);
    std::vector<int> next(4, 0);
    for (const auto& [t, i] : seen) {
        EXPECT_EQ(i, next[t]++);
    }
}

TEST_F(UiActionQueueTest, ActionWhosePostFailedRunsWithTheNextPost) {
    loop.failing_posts = 1;
    EXPECT_NO_THROW(queue.post_to_ui(0ms, [this] { ran.push_back("lost wake-up"); }));
    loop.run_posted();
    EXPECT_TRUE(ran.empty());

    queue.post_to_ui(0ms, [this] { ran.push_back("next"); });
    loop.run_posted();
    EXPECT_EQ(ran, (std::vector<std::string>{"lost wake-up", "next"}));
}

// A timer that cannot be started must neither count as running (which would hold back every later timer)
// nor leave the delayed action waiting for a post that may never come.
TEST_F(UiActionQueueTest, DelayedActionRunsOnTimeAfterATimerStartFailed) {
    loop.failing_timer_starts = 2;
    queue.post_to_ui(30ms, [this] { ran.push_back("remove display window"); });
    loop.run_posted();  // turns the loop again after each failure until a timer starts
    EXPECT_TRUE(ran.empty());
    ASSERT_EQ(loop.timers.size(), 1u);
    EXPECT_EQ(loop.timers.front().delay, 30ms);

    queue.post_to_ui(10ms, [this] { ran.push_back("exit"); });
    loop.run_posted();
    ASSERT_EQ(loop.timers.size(), 2u);
    EXPECT_EQ(loop.timers.back().delay, 10ms);

    advance(30ms);
    loop.fire_timers();
    EXPECT_EQ(ran, (std::vector<std::string>{"exit", "remove display window"}));
}

}  // namespace
}  // namespace tarvik
