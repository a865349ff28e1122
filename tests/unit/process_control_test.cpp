#include "app/process_control.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace tarvik {
namespace {

using namespace std::chrono_literals;

// Waits, a bounded time, until `ready` holds.
template <typename Ready>
bool eventually(Ready ready) {
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > give_up) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// end_process() itself cannot return here; the step it runs first can be run the way a crash report runs it.
TEST(SystemProcessControlTest, TheStepBeforeTheEndRunsOnceAndOnlyTheLatestOne) {
    SystemProcessControl process;
    process.run_before_end();  // nothing set yet: nothing happens
    int first = 0;
    int latest = 0;
    process.before_end([&] { ++first; });
    process.before_end([&] { ++latest; });
    process.run_before_end();
    process.run_before_end();  // the crash report and end_process() after it, say
    EXPECT_EQ(first, 0);
    EXPECT_EQ(latest, 1);
}

// One after another, every body runs on the thread parked from the start: none has to wait for a new one.
TEST(SystemProcessControlTest, ReusableBodiesOneAfterAnotherShareTheParkedThread) {
    SystemProcessControl process;
    std::mutex mutex;
    std::set<std::thread::id> threads;
    int ran = 0;
    for (int body = 1; body <= 5; ++body) {
        ASSERT_TRUE(eventually([&] { return process.parked_threads() == 1; }));
        process.start_reusable_thread([&] {
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
            ++ran;
        });
        ASSERT_TRUE(eventually([&] {
            std::lock_guard lock(mutex);
            return ran == body;
        }));
    }
    std::lock_guard lock(mutex);
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

// Bodies that overlap each get a thread: three that each wait until all three run only finish if none waits
// for another. Afterwards all three threads (the one parked from the start and two new ones) are parked.
TEST(SystemProcessControlTest, OverlappingReusableBodiesRunAtOnceAndTheirThreadsPark) {
    SystemProcessControl process;
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    int saw_all = 0;
    ASSERT_TRUE(eventually([&] { return process.parked_threads() == 1; }))
        << "the thread parked from the start";
    for (int body = 0; body < 3; ++body) {
        process.start_reusable_thread([&] {
            std::unique_lock lock(mutex);
            ++running;
            changed.notify_all();
            if (changed.wait_for(lock, 10s, [&] { return running == 3; })) {
                ++saw_all;
            }
        });
    }
    EXPECT_TRUE(eventually([&] { return process.parked_threads() == 3; }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(saw_all, 3);
}

}  // namespace
}  // namespace tarvik
