#include "platform/linux/keys/loop_events_x11.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "mute/endpoint_changes.h"
#include "platform/linux/audio/capture_endpoints_pulse.h"
#include "platform/linux/keys/xinput2_raw_keys.h"
#include "support/headless_session_test.h"

namespace tarvik::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

KeySet keys_of(std::initializer_list<PhysicalKey> keys) {
    KeySet set;
    for (const PhysicalKey key : keys) {
        set.set(key_index(key));
    }
    return set;
}

// The loop's wait on a real X server and sound server, the keys and the microphones registered with one
// LoopWait: what ends it and what does not.
class X11LoopEventsTest : public testing::HeadlessSessionTest {
  protected:
    void SetUp() override {
        HeadlessSessionTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        const auto wait = std::make_shared<LoopWait>();
        endpoints_ = std::make_unique<PulseCaptureEndpoints>(session_->pulse_server(), wait);
        endpoints_->apply_mute(MuteState::Muted);
        events_ = std::make_unique<X11LoopEvents>(wait, session_->display());
        events_->watch(keys_of({PhysicalKey::F1}));
        // What the start brought (the connection made, our own mutes echoed) is taken before the test.
        for (int round = 0; round < 20 && woken_within(100ms); ++round) {
        }
    }

    void TearDown() override {
        if (session_) {
            session_->run({"xdotool", "keyup", "F1", "F2", "mouseup", "8", "mouseup", "9"});
        }
    }

    // True when the wait ended before `limit`.
    bool woken_within(std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        events_->wait_until(deadline);
        return Clock::now() < deadline;
    }

    bool held(PhysicalKey key, bool verify = false) {
        return events_->read(keys_of({key}), verify).held.test(key_index(key));
    }

    void xdotool(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "xdotool");
        session_->must_run(arguments);
    }

    std::unique_ptr<PulseCaptureEndpoints> endpoints_;
    std::unique_ptr<X11LoopEvents> events_;
};

TEST_F(X11LoopEventsTest, WatchedKeyDownAndUpEndTheWaitOtherKeysDoNot) {
    xdotool({"key", "a", "F2"});
    EXPECT_FALSE(woken_within(300ms)) << "keys that are not watched";

    xdotool({"keydown", "F1"});
    ASSERT_TRUE(woken_within(2s));
    EXPECT_TRUE(held(PhysicalKey::F1));
    EXPECT_FALSE(woken_within(200ms)) << "nothing happened since";

    xdotool({"keyup", "F1"});
    ASSERT_TRUE(woken_within(2s));
    EXPECT_FALSE(held(PhysicalKey::F1));
}

TEST_F(X11LoopEventsTest, TapShorterThanAnyWaitIsSeenHeldOnceThenReleased) {
    xdotool({"keydown", "F1", "sleep", "0.005", "keyup", "F1"});
    ASSERT_TRUE(woken_within(2s));
    EXPECT_TRUE(held(PhysicalKey::F1)) << "the tap";
    ASSERT_TRUE(woken_within(2s)) << "its release";
    EXPECT_FALSE(held(PhysicalKey::F1));
    EXPECT_FALSE(woken_within(200ms));
}

TEST_F(X11LoopEventsTest, KeyHeldBeforeItIsWatchedIsHeld) {
    xdotool({"keydown", "F2"});
    EXPECT_TRUE(held(PhysicalKey::F2)) << "asked before it is watched: the server's state";
    events_->watch(keys_of({PhysicalKey::F1, PhysicalKey::F2}));
    EXPECT_TRUE(held(PhysicalKey::F2)) << "watched since: no event came, and it is still held";
    xdotool({"keyup", "F2"});
    ASSERT_TRUE(woken_within(2s));
    EXPECT_FALSE(held(PhysicalKey::F2));
}

TEST_F(X11LoopEventsTest, WatchedMouseButtonsWakeTheWaitClicksAndMotionDoNot) {
    xdotool({"click", "8"});
    EXPECT_FALSE(woken_within(300ms)) << "no mouse button is watched";

    events_->watch(keys_of({PhysicalKey::F1, PhysicalKey::MouseBack, PhysicalKey::MouseMiddle}));
    xdotool({"mousemove_relative", "10", "10", "mousemove_relative", "--", "-5", "8", "click", "1", "click",
             "3", "click", "5"});
    EXPECT_FALSE(woken_within(300ms)) << "motion, the left and right buttons and the wheel";

    xdotool({"mousedown", "8"});
    ASSERT_TRUE(woken_within(2s));
    EXPECT_TRUE(held(PhysicalKey::MouseBack));
    EXPECT_FALSE(held(PhysicalKey::MouseMiddle));
    xdotool({"mouseup", "8"});
    ASSERT_TRUE(woken_within(2s));
    EXPECT_FALSE(held(PhysicalKey::MouseBack));

    xdotool({"click", "2"});
    ASSERT_TRUE(woken_within(2s));
    EXPECT_TRUE(held(PhysicalKey::MouseMiddle)) << "a click shorter than the wait";
}

TEST_F(X11LoopEventsTest, SideButtonsHeldAreReadFromTheServerWhenNoEventTellsThem) {
    // Buttons 8 and 9 are beyond the core pointer's mask: the state must come from XInput.
    xdotool({"mousedown", "9"});
    events_->watch(keys_of({PhysicalKey::F1, PhysicalKey::MouseForward}));
    EXPECT_TRUE(held(PhysicalKey::MouseForward)) << "held before it was watched";
    EXPECT_TRUE(held(PhysicalKey::MouseForward, true)) << "a verify keeps it";

    // Its release goes by while nothing reads the mouse; the verify finds it released.
    events_->watch(keys_of({PhysicalKey::F1}));
    xdotool({"mouseup", "9"});
    events_->watch(keys_of({PhysicalKey::F1, PhysicalKey::MouseForward}));
    EXPECT_FALSE(held(PhysicalKey::MouseForward, true));
}

TEST_F(X11LoopEventsTest, WakeUpFromAnotherThreadEndsTheWaitAndIsKeptUntilThen) {
    const auto wake_up = events_->wake_up();
    std::thread waker([wake_up] {
        std::this_thread::sleep_for(50ms);
        wake_up->wake();
    });
    EXPECT_TRUE(woken_within(5s));
    waker.join();

    wake_up->wake();  // while the loop is busy
    EXPECT_TRUE(woken_within(2s));
    EXPECT_FALSE(woken_within(100ms)) << "one wake, one wait";
}

TEST_F(X11LoopEventsTest, MicrophoneOpenedFromOutsideEndsTheWaitAndIsMutedAgain) {
    session_->must_run({"pactl", "set-source-mute", "mic2", "0"});
    ASSERT_TRUE(woken_within(2s));
    answer_endpoint_changes(*endpoints_, MuteState::Muted);  // as the cycle does
    EXPECT_TRUE(session_->is_source_muted("mic2"));
}

TEST_F(X11LoopEventsTest, ServerGoneEndsTheWaitAndRetriesAreDueUntilItIsBack) {
    EXPECT_FALSE(endpoints_->next_retry());
    session_->restart_sound();
    ASSERT_TRUE(woken_within(2s)) << "the connection's loss";
    const auto give_up = Clock::now() + 5s;
    while (endpoints_->next_retry() && Clock::now() < give_up) {
        answer_endpoint_changes(*endpoints_, MuteState::Muted);
        events_->wait_until(endpoints_->next_retry());
    }
    EXPECT_FALSE(endpoints_->next_retry()) << "connected again";
    while (Clock::now() < give_up && !session_->is_source_muted("mic1")) {
        events_->wait_until(Clock::now() + 20ms);
        answer_endpoint_changes(*endpoints_, MuteState::Muted);
    }
    EXPECT_TRUE(session_->is_source_muted("mic1"));
}

// The mouse's traffic on the key events' own connection: none unless asked for, and never motion.
class XInput2RawKeysMouseTest : public testing::HeadlessSessionTest {
  protected:
    // Whether the server sent the connection anything within `limit`.
    bool sent_within(XInput2RawKeys& keys, std::chrono::milliseconds limit) {
        pollfd ready{keys.connection_fd(), POLLIN, 0};
        return poll(&ready, 1, static_cast<int>(limit.count())) > 0;
    }
};

TEST_F(XInput2RawKeysMouseTest, ButtonsOnlyWhenAskedAndMotionNever) {
    XInput2RawKeys keys(session_->display());
    session_->must_run({"xdotool", "mousemove", "20", "20", "click", "8", "click", "2"});
    EXPECT_FALSE(sent_within(keys, 300ms)) << "buttons while they are not read";

    keys.read_mouse_buttons(true);
    // Relative moves go through XTest, as a mouse's do; an absolute one only warps the pointer.
    for (int step = 0; step < 10; ++step) {
        session_->must_run({"xdotool", "mousemove_relative", "--", step % 2 == 0 ? "9" : "-7", "3"});
    }
    EXPECT_FALSE(sent_within(keys, 300ms)) << "motion";

    session_->must_run({"xdotool", "click", "8"});
    ASSERT_TRUE(sent_within(keys, 2s));
    std::vector<std::pair<std::optional<PhysicalKey>, bool>> events;
    for (int round = 0; round < 20 && events.size() < 2; ++round) {
        keys.handle_events(true,
                           [&](const XInput2RawKeys::Event& event) {
                               events.emplace_back(keys.key_of(event.code), event.is_down);
                           },
                           {});
    }
    using Event = std::pair<std::optional<PhysicalKey>, bool>;
    EXPECT_EQ(events, (std::vector<Event>{{PhysicalKey::MouseBack, true}, {PhysicalKey::MouseBack, false}}));

    keys.read_mouse_buttons(false);
    session_->must_run({"xdotool", "click", "9"});
    EXPECT_FALSE(sent_within(keys, 300ms)) << "buttons no longer read";
}

TEST(X11LoopEventsWithoutDisplay, RefusesSoTheLoopPolls) {
    EXPECT_THROW(X11LoopEvents(std::make_shared<LoopWait>(), ":9999"), std::runtime_error);
}

}  // namespace
}  // namespace tarvik::platform
