#include "platform/windows/keys/elevated_foreground_hotkey.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "injected_keys.h"
#include "mute/control_loop.h"
#include "mute/hotkey.h"
#include "platform/windows/keys/loop_events_win32.h"

namespace tarvik::platform {
namespace {

using namespace std::chrono_literals;

Chord chord(const char* hotkey) {
    return parse_hotkey(hotkey).value();
}

// Wine runs no elevated window: these stand for the windows in front, and the fake answer says which
// outranks the program.
const HWND ELEVATED_WINDOW = reinterpret_cast<HWND>(0x4E10);
const HWND ORDINARY_WINDOW = reinterpret_cast<HWND>(0x4E20);

bool fake_outranks(HWND window) {
    return window == ELEVATED_WINDOW;
}

// Whether another registration of the chord is refused, that is whether someone holds it now. Asked only once
// the thread has settled (registered()), so that the probe never holds the chord while the thread asks for
// it.
bool chord_taken(UINT modifiers, UINT virtual_key) {
    constexpr int PROBE_ID = 0x5A5A;
    if (!RegisterHotKey(nullptr, PROBE_ID, modifiers, virtual_key)) {
        return true;
    }
    UnregisterHotKey(nullptr, PROBE_ID);
    return false;
}

// Waits until the thread holds `expected` (nothing: none), then asks the system whether the chord is held.
::testing::AssertionResult holds(const ElevatedForegroundHotkey& hotkey,
                                 std::optional<RegisteredHotkey> expected) {
    if (!eventually([&] { return hotkey.registered() == expected; })) {
        return ::testing::AssertionFailure() << "the thread did not settle";
    }
    if (expected &&
        !chord_taken(expected->modifiers & ~static_cast<UINT>(MOD_NOREPEAT), expected->virtual_key)) {
        return ::testing::AssertionFailure() << "the system does not know the registration";
    }
    return ::testing::AssertionSuccess();
}

RegisteredHotkey plain(UINT modifiers, UINT virtual_key) {
    return {modifiers | MOD_NOREPEAT, virtual_key};
}

TEST(RegisteredHotkeyOf, TakesTheChordsModifiersAndKeyWithoutRepeat) {
    EXPECT_EQ(registered_hotkey_of(chord("ctrl+shift+f13")),
              (RegisteredHotkey{MOD_CONTROL | MOD_SHIFT | MOD_NOREPEAT, VK_F13}));
    EXPECT_EQ(registered_hotkey_of(chord("alt+windows+q")),
              (RegisteredHotkey{MOD_ALT | MOD_WIN | MOD_NOREPEAT, 'Q'}));
    EXPECT_EQ(registered_hotkey_of(chord("left ctrl+f13")), std::nullopt) << "a side";
    EXPECT_EQ(registered_hotkey_of(chord("num enter")), std::nullopt) << "VK_RETURN is both Enter keys";
    EXPECT_EQ(registered_hotkey_of(chord("ctrl+mouse back")), std::nullopt) << "a mouse button";
    EXPECT_EQ(registered_hotkey_of(chord("mic mute")), std::nullopt) << "no virtual-key code";
}

// The hotkey withholds its key from every program: it is held only while the window in front outranks
// the program, and given back when another window comes, when the chord goes, and for a chord it cannot
// say exactly.
TEST(ElevatedForegroundHotkey, RegisteredOnlyWhileAWindowThatOutranksTheProgramIsInFront) {
    ElevatedForegroundHotkey hotkey(fake_outranks);
    hotkey.watch(chord("ctrl+alt+f19"));
    hotkey.notice_foreground(ORDINARY_WINDOW);
    hotkey.watch(chord("alt+f19"));
    hotkey.notice_foreground(ELEVATED_WINDOW);
    EXPECT_TRUE(holds(hotkey, plain(MOD_ALT, VK_F19)));
    EXPECT_FALSE(chord_taken(MOD_CONTROL | MOD_ALT, VK_F19)) << "the chord watched before";

    hotkey.notice_foreground(ORDINARY_WINDOW);
    EXPECT_TRUE(holds(hotkey, std::nullopt));
    EXPECT_FALSE(chord_taken(MOD_ALT, VK_F19)) << "given back to the ordinary window";

    hotkey.notice_foreground(ELEVATED_WINDOW);
    EXPECT_TRUE(holds(hotkey, plain(MOD_ALT, VK_F19)));
    hotkey.watch(chord("left ctrl+f19"));  // cannot be said exactly
    EXPECT_TRUE(holds(hotkey, std::nullopt));
    EXPECT_FALSE(chord_taken(MOD_CONTROL, VK_F19));
    EXPECT_FALSE(chord_taken(MOD_ALT, VK_F19)) << "the old chord given back";
    hotkey.watch(chord("shift+alt+f19"));
    EXPECT_TRUE(holds(hotkey, plain(MOD_SHIFT | MOD_ALT, VK_F19)));

    hotkey.watch(std::nullopt);
    EXPECT_TRUE(holds(hotkey, std::nullopt));
    EXPECT_FALSE(chord_taken(MOD_SHIFT | MOD_ALT, VK_F19));
}

// A chord that another program holds is left to it: nothing is registered, and nothing fails.
TEST(ElevatedForegroundHotkey, ChordHeldElsewhereIsLeftToItsHolder) {
    ASSERT_TRUE(RegisterHotKey(nullptr, 0x5A5B, MOD_CONTROL | MOD_ALT | MOD_SHIFT, VK_F19));
    ElevatedForegroundHotkey hotkey(fake_outranks);
    hotkey.notice_foreground(ELEVATED_WINDOW);
    hotkey.watch(chord("ctrl+alt+shift+f19"));
    hotkey.watch(chord("ctrl+alt+shift+windows+f19"));
    EXPECT_TRUE(holds(hotkey, plain(MOD_CONTROL | MOD_ALT | MOD_SHIFT | MOD_WIN, VK_F19)))
        << "the next chord is registered";
    UnregisterHotKey(nullptr, 0x5A5B);
}

TEST(ElevatedForegroundHotkey, PressInFrontOfAnElevatedWindowIsReportedOnceAndSetsTheEvent) {
    ElevatedForegroundHotkey hotkey(fake_outranks);
    hotkey.watch(chord("f17"));
    hotkey.notice_foreground(ELEVATED_WINDOW);
    ASSERT_TRUE(holds(hotkey, plain(0, VK_F17)));
    EXPECT_FALSE(hotkey.take_press());

    InjectedKeys keys;
    keys.tap(VK_F17);
    EXPECT_EQ(WaitForSingleObject(hotkey.press_event(), 2000), WAIT_OBJECT_0);
    EXPECT_TRUE(hotkey.take_press());
    EXPECT_FALSE(hotkey.take_press()) << "taken once";

    hotkey.notice_foreground(ORDINARY_WINDOW);
    ASSERT_TRUE(holds(hotkey, std::nullopt));
    keys.tap(VK_F17);
    EXPECT_EQ(WaitForSingleObject(hotkey.press_event(), 300), static_cast<DWORD>(WAIT_TIMEOUT))
        << "no hotkey in front of an ordinary window";
    EXPECT_FALSE(hotkey.take_press());
}

// Wine's test windows outrank nothing: the real answer registers no hotkey, whatever is in front.
TEST(ElevatedForegroundHotkey, OwnWindowsDoNotOutrankTheProgram) {
    const HWND own = CreateWindowExW(0, L"STATIC", L"tarvik own window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                                     0, 200, 100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(own, nullptr);
    EXPECT_FALSE(window_outranks_this_process(own));
    EXPECT_FALSE(window_outranks_this_process(nullptr));
    DestroyWindow(own);
}

class ElevatedPorts final : public ControlLoopPorts {
  public:
    void read_settings(LoopSettings& settings) override {
        if (settings.generation == 0) {
            settings = read_loop_settings({{"hotkey", "f18"}, {"ptt_hotkey", ""}, {"ptt_mode", false}});
            settings.generation = 1;
        }
    }
    void play_sound_safe(MuteState) override {}
    void update_ui_state_safe(MuteState) override {}
    void update_info_label_safe() override {}
};

class NoEndpoints final : public CaptureEndpoints {
  public:
    void apply_mute(MuteState) override {}
    std::vector<EndpointChange> take_changes() override { return {}; }
    void set_mute(const EndpointId&, MuteState) override {}
};

// The whole loop, with every window counted as elevated: under Wine both the hook and the registered hotkey
// see an injected press, and the loop makes one press of the two. Each press toggles once.
TEST(ElevatedForegroundHotkey, LoopTogglesOncePerPressWhenTheHookSeesItToo) {
    std::atomic<bool> is_running{true};
    std::atomic<bool> manual_open_mic{false};
    std::shared_ptr<LoopWakeUp> wake_up;
    std::promise<void> started;
    std::thread loop_thread([&] {
        ElevatedPorts ports;
        io_loop(
            ports,
            [] {
                return LoopDevices{
                    std::make_unique<NoEndpoints>(),
                    std::make_unique<WindowsLoopEvents>(nullptr, nullptr, [](HWND) { return true; }),
                    {}};
            },
            [&](std::shared_ptr<LoopWakeUp> handed_out) {
                wake_up = std::move(handed_out);
                started.set_value();
            },
            is_running, manual_open_mic, [](const std::string& entry) { ADD_FAILURE() << entry; });
    });
    started.get_future().wait();
    // The first cycle has it registered long before; a probe made earlier could hold the chord just when
    // the loop asks for it.
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(chord_taken(0, VK_F18)) << "registered for the window in front";

    InjectedKeys keys;
    keys.tap(VK_F18);
    EXPECT_TRUE(eventually([&] { return manual_open_mic.load(); }));
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(manual_open_mic) << "the hook's press and the hotkey's are one";
    keys.tap(VK_F18);
    EXPECT_TRUE(eventually([&] { return !manual_open_mic.load(); }));

    is_running = false;
    wake_up->wake();
    loop_thread.join();
}

}  // namespace
}  // namespace tarvik::platform
