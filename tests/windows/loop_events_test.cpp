#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "injected_keys.h"
#include "mute/chord.h"
#include "mute/control_loop.h"
#include "mute/hotkey.h"
#include "platform/windows/auto_reset_event.h"
#include "platform/windows/keys/loop_events_win32.h"

namespace tarvik::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

KeySet set_of(PhysicalKey key) {
    KeySet keys;
    keys.set(key_index(key));
    return keys;
}

bool held(LoopEvents& events, PhysicalKey key, bool verify = false) {
    return events.read(set_of(key), verify).held.test(key_index(key));
}

// How long a wait with a deadline `limit` away took.
Clock::duration waited(LoopEvents& events, Clock::duration limit) {
    const auto start = Clock::now();
    events.wait_until(start + limit);
    return Clock::now() - start;
}

class WindowsLoopEventsTest : public ::testing::Test {
  protected:
    AutoResetEvent endpoints_changed;
    WindowsLoopEvents events{endpoints_changed.handle()};
};

// Macro keys and pedals send taps of a few milliseconds: the down wakes the loop and the key reads as held
// once, even when its up came before the read.
TEST_F(WindowsLoopEventsTest, ShortTapWakesTheWaitAndIsSeenOnce) {
    events.watch(set_of(PhysicalKey::F13));
    {
        InjectedKeys keys;
        keys.press(VK_F13);
        std::this_thread::sleep_for(5ms);
        keys.release(VK_F13);
    }
    EXPECT_LT(waited(events, 5s), 4s) << "the key event ended the wait";
    EXPECT_TRUE(held(events, PhysicalKey::F13));
    EXPECT_TRUE(eventually([&] { return !held(events, PhysicalKey::F13); }));
}

TEST_F(WindowsLoopEventsTest, MouseIsReadOnlyWhileAHotkeyNamesOneOfItsButtons) {
    events.watch(set_of(PhysicalKey::F14));
    EXPECT_FALSE(events.reads_mouse());
    KeySet with_button = set_of(PhysicalKey::F14);
    with_button.set(key_index(PhysicalKey::MouseForward));
    events.watch(with_button);
    EXPECT_TRUE(events.reads_mouse()) << "in place once watch() returns";
    events.watch(set_of(PhysicalKey::F14));
    EXPECT_FALSE(events.reads_mouse());
}

TEST_F(WindowsLoopEventsTest, SideButtonWakesTheWaitMotionAndOtherButtonsDoNot) {
    KeySet keys = set_of(PhysicalKey::MouseBack);
    keys.set(key_index(PhysicalKey::MouseMiddle));
    events.watch(keys);
    InjectedMouse mouse;
    for (int move = 0; move < 200; ++move) {
        InjectedMouse::move(move % 2 == 0 ? 3 : -3, 1);
    }
    mouse.click(InjectedMouse::Button::Forward);
    EXPECT_GE(waited(events, 300ms), 300ms) << "motion or a button that is not watched ended the wait";

    mouse.press(InjectedMouse::Button::Back);
    EXPECT_LT(waited(events, 5s), 4s);
    EXPECT_TRUE(held(events, PhysicalKey::MouseBack));
    EXPECT_TRUE(held(events, PhysicalKey::MouseBack, true)) << "GetAsyncKeyState agrees";
    EXPECT_FALSE(held(events, PhysicalKey::MouseMiddle));
    mouse.release(InjectedMouse::Button::Back);
    EXPECT_LT(waited(events, 5s), 4s);
    EXPECT_TRUE(eventually([&] { return !held(events, PhysicalKey::MouseBack); }));

    mouse.click(InjectedMouse::Button::Middle);
    EXPECT_LT(waited(events, 5s), 4s);
    EXPECT_TRUE(held(events, PhysicalKey::MouseMiddle)) << "a click shorter than the wait";
}

// Its down came before anyone listened: the system's state (GetAsyncKeyState(VK_XBUTTON2)) tells it.
TEST_F(WindowsLoopEventsTest, SideButtonHeldBeforeItIsWatchedIsHeldUntilItsUp) {
    InjectedMouse mouse;
    mouse.press(InjectedMouse::Button::Forward);
    ASSERT_TRUE(eventually([&] { return held(events, PhysicalKey::MouseForward); })) << "not watched yet";
    events.watch(set_of(PhysicalKey::MouseForward));
    EXPECT_TRUE(held(events, PhysicalKey::MouseForward));
    mouse.release(InjectedMouse::Button::Forward);
    EXPECT_LT(waited(events, 5s), 4s);
    EXPECT_FALSE(held(events, PhysicalKey::MouseForward));
}

TEST_F(WindowsLoopEventsTest, HeldKeyStaysHeldUntilItsUpAndOtherKeysWakeNothing) {
    events.watch(set_of(PhysicalKey::F14));
    InjectedKeys keys;
    keys.tap(VK_F15);
    EXPECT_GE(waited(events, 300ms), 300ms) << "a key that is not watched ended the wait";

    keys.press(VK_F14);
    EXPECT_LT(waited(events, 5s), 4s);
    EXPECT_TRUE(held(events, PhysicalKey::F14));
    EXPECT_TRUE(held(events, PhysicalKey::F14, true)) << "the system's state agrees";
    keys.release(VK_F14);
    EXPECT_LT(waited(events, 5s), 4s);
    EXPECT_TRUE(eventually([&] { return !held(events, PhysicalKey::F14); }));
}

TEST_F(WindowsLoopEventsTest, KeyAlreadyDownWhenFirstWatchedCountsAsHeld) {
    InjectedKeys keys;
    keys.press(VK_F16);
    WindowsKeyboardState keyboard;
    ASSERT_TRUE(eventually([&] { return keyboard.read(set_of(PhysicalKey::F16)).held.any(); }));
    events.watch(set_of(PhysicalKey::F16));
    EXPECT_TRUE(held(events, PhysicalKey::F16));
}

TEST_F(WindowsLoopEventsTest, WakeUpEndpointsAndDeadlineEndTheWait) {
    std::thread([wake_up = events.wake_up()] { wake_up->wake(); }).join();
    EXPECT_LT(waited(events, 5s), 4s) << "the wake-up";

    endpoints_changed.set();
    EXPECT_LT(waited(events, 5s), 4s) << "the endpoints' change";

    EXPECT_GE(waited(events, 30ms), 30ms) << "the deadline, not before";
    const auto past = Clock::now() - 1s;
    events.wait_until(past);  // returns at once
}

// One key event as the keyboard reports it.
struct Sent {
    int code;
    DWORD flags;
    WORD scan_code;
};
// AltGr as layouts that have it report it: a left Ctrl that Windows makes up (scan code 0x21D), then the
// Right Alt itself.
constexpr Sent ALT_GR_CTRL{VK_LCONTROL, 0, 0x21D};
constexpr Sent RIGHT_ALT{VK_RMENU, KEYEVENTF_EXTENDEDKEY, 0x38};
constexpr Sent LEFT_CTRL{VK_LCONTROL, 0, 0x1D};
constexpr Sent Q{'Q', 0, 0x10};

struct AltGrCase {
    const char* name;
    std::vector<Sent> held_before_the_watch;
    std::vector<Sent> pressed_after;
    bool hotkey_held;
};

// Typing "@" on a German layout is AltGr+Q, and the system's key state then says left Ctrl, Right Alt and Q
// are down: the hotkey ctrl+alt+q must not answer, through the events or through the verify that reads
// that state every 20 ms while a key is held.
TEST(WindowsLoopEventsAltGrTest, AltGrNeverCountsAsCtrl) {
    const AltGrCase cases[] = {
        {"AltGr+Q", {}, {ALT_GR_CTRL, RIGHT_ALT, Q}, false},
        {"AltGr already held when the hotkey is first watched, then Q", {ALT_GR_CTRL, RIGHT_ALT}, {Q}, false},
        {"left Ctrl, Right Alt and Q", {}, {LEFT_CTRL, RIGHT_ALT, Q}, true},
        {"left Ctrl held when first watched, then Right Alt and Q", {LEFT_CTRL}, {RIGHT_ALT, Q}, true},
    };
    const std::optional<Chord> chord = parse_hotkey("ctrl+alt+q");
    ASSERT_TRUE(chord);
    const KeySet keys = keys_of(*chord);
    WindowsKeyboardState keyboard;
    for (const AltGrCase& alt_gr_case : cases) {
        SCOPED_TRACE(alt_gr_case.name);
        WindowsLoopEvents events(nullptr);
        InjectedKeys injected;
        for (const Sent& key : alt_gr_case.held_before_the_watch) {
            injected.press(key.code, key.flags, key.scan_code);
        }
        ASSERT_TRUE(eventually([&] {
            return alt_gr_case.held_before_the_watch.empty() ||
                   keyboard.read(set_of(PhysicalKey::LeftCtrl)).held.any();
        }));
        events.watch(keys);
        for (const Sent& key : alt_gr_case.pressed_after) {
            injected.press(key.code, key.flags, key.scan_code);
        }
        ASSERT_TRUE(eventually([&] { return held(events, PhysicalKey::Q); }));
        ASSERT_TRUE(keyboard.read(set_of(PhysicalKey::LeftCtrl)).held.any())
            << "the system's state says left Ctrl, as Windows does with AltGr";
        if (alt_gr_case.hotkey_held) {
            EXPECT_TRUE(eventually([&] { return chord_held(*chord, events.read(keys, true)); }));
            continue;
        }
        for (int verify = 0; verify < 5; ++verify) {
            EXPECT_FALSE(chord_held(*chord, events.read(keys, true))) << "verify " << verify;
            std::this_thread::sleep_for(20ms);
        }
    }
}

// The loop's wait, counted: each return is one cycle of io_loop.
class CountingLoopEvents final : public LoopEvents {
  public:
    explicit CountingLoopEvents(std::unique_ptr<LoopEvents> events) : events_(std::move(events)) {}
    void watch(const KeySet& keys) override { events_->watch(keys); }
    KeySnapshot read(const KeySet& keys, bool verify) override { return events_->read(keys, verify); }
    void wait_until(std::optional<Clock::time_point> deadline) override {
        events_->wait_until(deadline);
        ++wakes;
    }
    std::shared_ptr<LoopWakeUp> wake_up() override { return events_->wake_up(); }

    std::atomic<int> wakes{0};

  private:
    std::unique_ptr<LoopEvents> events_;
};

class CountingEndpoints final : public CaptureEndpoints {
  public:
    void apply_mute(MuteState state) override {
        if (state == MuteState::Open) {
            opened_at_wake = wakes_seen();
        }
        ++applies;
    }
    std::vector<EndpointChange> take_changes() override { return {}; }
    void set_mute(const EndpointId&, MuteState) override {}

    std::function<int()> wakes_seen;
    std::atomic<int> applies{0};
    std::atomic<int> opened_at_wake{-1};
};

// The whole loop on its own thread with the real hook and wait, toggle hotkey "f13": the ports the program's
// own would be, with fixed settings.
class EventLoopPorts final : public ControlLoopPorts {
  public:
    void read_settings(LoopSettings& settings) override {
        if (settings.generation == 0) {
            settings = read_loop_settings({{"hotkey", "f13"}, {"ptt_hotkey", ""}, {"ptt_mode", false}});
            settings.generation = 1;
        }
    }
    void play_sound_safe(MuteState) override {}
    void update_ui_state_safe(MuteState) override {}
    void update_info_label_safe() override {}
};

// Idle, the loop thread sleeps: no cycle in 10 s after the first. A tap wakes it, and the first cycle after
// the tap opens the microphones: the reaction is one event, not a polling period.
TEST(WindowsEventLoopTest, IdleLoopMakesNoCycleAndATapReachesApplyMuteInOneWake) {
    std::atomic<bool> is_running{true};
    std::atomic<bool> manual_open_mic{false};
    std::atomic<CountingLoopEvents*> events{nullptr};
    std::atomic<CountingEndpoints*> endpoints{nullptr};
    std::shared_ptr<LoopWakeUp> wake_up;
    std::promise<void> started;
    std::thread loop_thread([&] {
        EventLoopPorts ports;
        io_loop(
            ports,
            [&] {
                auto counting_events =
                    std::make_unique<CountingLoopEvents>(std::make_unique<WindowsLoopEvents>(nullptr));
                auto counting_endpoints = std::make_unique<CountingEndpoints>();
                counting_endpoints->wakes_seen = [raw = counting_events.get()] { return raw->wakes.load(); };
                events = counting_events.get();
                endpoints = counting_endpoints.get();
                return LoopDevices{std::move(counting_endpoints), std::move(counting_events), {}};
            },
            [&](std::shared_ptr<LoopWakeUp> handed_out) {
                wake_up = std::move(handed_out);
                started.set_value();
            },
            is_running, manual_open_mic, [](const std::string& entry) { ADD_FAILURE() << entry; });
    });
    started.get_future().wait();
    ASSERT_TRUE(eventually([&] { return endpoints.load()->applies == 1; })) << "the start steps' mute";

    std::this_thread::sleep_for(10s);
    EXPECT_EQ(events.load()->wakes, 0) << "cycles while idle";

    {
        InjectedKeys keys;
        keys.press(VK_F13);
        std::this_thread::sleep_for(5ms);
        keys.release(VK_F13);
    }
    EXPECT_TRUE(eventually([&] { return manual_open_mic.load(); }));
    EXPECT_EQ(endpoints.load()->opened_at_wake, 1) << "opened by the first cycle after the tap";

    is_running = false;
    wake_up->wake();
    loop_thread.join();
}

}  // namespace
}  // namespace tarvik::platform
