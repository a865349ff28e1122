#include "platform/linux/loop_wait.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <span>
#include <stdexcept>
#include <utility>

namespace tarvik::platform {
namespace {

using namespace std::chrono_literals;
using Clock = LoopWait::Clock;

// A descriptor the test makes ready: the reading end of a pipe.
class Pipe {
  public:
    Pipe() {
        if (pipe(fds_.data()) != 0) {
            throw std::runtime_error("no pipe");
        }
    }
    ~Pipe() {
        close(fds_[0]);
        close(fds_[1]);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    int read_fd() const { return fds_[0]; }
    void make_ready() { ASSERT_EQ(write(fds_[1], "x", 1), 1); }
    void drain() {
        char byte = 0;
        ASSERT_EQ(read(fds_[0], &byte, 1), 1);
    }

  private:
    std::array<int, 2> fds_{};
};

// What one part saw: each readiness of its pipe is a notice worth a cycle. `keep_ready` leaves the pipe
// undrained, a neighbour that is ready in every poll.
struct Part {
    Pipe pipe;
    bool keep_ready = false;
    int seen = 0;
    bool pending = false;

    void on_ready(short revents) {
        if ((revents & POLLIN) == 0) {
            return;
        }
        ++seen;
        pending = true;
        if (!keep_ready) {
            pipe.drain();
        }
    }
};

// The keys' way: descriptors handed to the wait.
class PipeRegistrant final : public LoopWait::Registrant {
  public:
    bool take_wake() override { return std::exchange(part.pending, false); }
    void add_descriptors(std::vector<pollfd>& fds) override {
        fds.push_back({part.pipe.read_fd(), POLLIN, 0});
    }
    void handle_ready(std::span<const pollfd> fds) override { part.on_ready(fds[0].revents); }

    Part part;
};

// The sound server's way: a main loop that polls its own descriptor through the wait in each round.
class PipeMainLoop final : public LoopWait::MainLoop {
  public:
    bool take_wake() override { return std::exchange(part.pending, false); }
    void run_round(std::optional<Clock::time_point> deadline, LoopWait::Poll& poll) override {
        ++rounds;
        int timeout_ms = -1;
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            timeout_ms = static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
        }
        pollfd own{part.pipe.read_fd(), POLLIN, 0};
        if (poll.poll(std::span<pollfd>(&own, 1), timeout_ms) > 0) {
            part.on_ready(own.revents);
        }
    }

    Part part;
    int rounds = 0;
};

class LoopWaitTest : public ::testing::Test {
  protected:
    LoopWaitTest() {
        wait.add(keys);
        wait.set_main_loop(&sound);
    }
    ~LoopWaitTest() override {
        wait.remove(keys);
        wait.set_main_loop(nullptr);
    }

    // True when the wait ended before `limit`.
    bool woken_within(std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        wait.wait_until(deadline);
        return Clock::now() < deadline;
    }

    LoopWait wait;
    PipeRegistrant keys;
    PipeMainLoop sound;
};

TEST_F(LoopWaitTest, IdleWaitPollsOnceUntilItsDeadline) {
    EXPECT_FALSE(woken_within(60ms));
    EXPECT_EQ(sound.rounds, 1) << "no wake-up before the deadline";
}

TEST_F(LoopWaitTest, AKeyAndASoundNoticeAreBothTakenInOnePoll) {
    keys.part.pipe.make_ready();
    sound.part.pipe.make_ready();
    ASSERT_TRUE(woken_within(2s));
    EXPECT_EQ(sound.rounds, 1);
    EXPECT_EQ(keys.part.seen, 1);
    EXPECT_EQ(sound.part.seen, 1);
    EXPECT_FALSE(woken_within(50ms)) << "both were taken";
}

// One part ready in every poll must not keep the other's notice from being seen in the same wait.
struct StarvationCase {
    const char* name;
    bool keys_keep_ready;
};

void PrintTo(const StarvationCase& starvation_case, std::ostream* out) {
    *out << starvation_case.name;
}

class LoopWaitNeighbours : public LoopWaitTest, public ::testing::WithParamInterface<StarvationCase> {};

TEST_P(LoopWaitNeighbours, AlwaysReadyPartStarvesNeitherOther) {
    Part& busy = GetParam().keys_keep_ready ? keys.part : sound.part;
    Part& quiet = GetParam().keys_keep_ready ? sound.part : keys.part;
    busy.keep_ready = true;
    busy.pipe.make_ready();
    ASSERT_TRUE(woken_within(2s));
    for (int wait_number = 0; wait_number < 3; ++wait_number) {
        quiet.pipe.make_ready();
        const int seen = quiet.seen;
        ASSERT_TRUE(woken_within(2s));
        EXPECT_EQ(quiet.seen, seen + 1) << "in wait " << wait_number;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LoopWaitNeighbours,
                         ::testing::Values(StarvationCase{"BusyKeys", true},
                                           StarvationCase{"BusySoundServer", false}),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(LoopWaitWithoutMainLoop, PollsTheRegistrantsItself) {
    LoopWait wait;
    PipeRegistrant keys;
    wait.add(keys);
    keys.part.pipe.make_ready();
    wait.wait_until(Clock::now() + 2s);
    EXPECT_EQ(keys.part.seen, 1);
    const auto deadline = Clock::now() + 30ms;
    wait.wait_until(deadline);
    EXPECT_GE(Clock::now(), deadline);
    wait.remove(keys);
}

}  // namespace
}  // namespace tarvik::platform
