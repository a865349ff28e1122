#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "injected_keys.h"
#include "mute/chord.h"
#include "mute/hotkey.h"
#include "mute/hotkey_recorder.h"
#include "platform/windows/keys/key_event_source_low_level_hook.h"
#include "platform/windows/keys/keyboard_state_win32.h"
#include "platform/windows/keys/low_level_keyboard_hook.h"
#include "platform/windows/keys/low_level_mouse_hook.h"
#include "platform/windows/keys/raw_keyboard_input.h"
#include "platform/windows/keys/virtual_key_codes.h"

namespace tarvik::platform {
namespace {

using namespace std::chrono_literals;

// The key list macro expands to one enumerator per entry, so a key added to that list is covered
// by the round trip below without a change here.
constexpr PhysicalKey ALL_KEYS[] = {
#define TARVIK_KEY_ENTRY(id, name) PhysicalKey::id,
    TARVIK_PHYSICAL_KEYS(TARVIK_KEY_ENTRY)
#undef TARVIK_KEY_ENTRY
};

TEST(HookKeyCodesTest, EveryKeyComesBackFromItsOwnCode) {
    for (const PhysicalKey key : ALL_KEYS) {
        if (is_mouse_button(key) || !key_exists_on(key, KeySystem::Windows)) {
            continue;  // no keyboard event carries them
        }
        const bool extended = key == PhysicalKey::NumpadEnter;
        EXPECT_EQ(physical_key_of_hook_event(static_cast<unsigned>(virtual_key_code(key)), 0, extended), key)
            << key_name(key);
    }
}

TEST(HookKeyCodesTest, MouseButtonsHaveTheirCodesAndTheMicrophoneMuteKeyNone) {
    EXPECT_EQ(virtual_key_code(PhysicalKey::MouseMiddle), VK_MBUTTON);
    EXPECT_EQ(virtual_key_code(PhysicalKey::MouseBack), VK_XBUTTON1);
    EXPECT_EQ(virtual_key_code(PhysicalKey::MouseForward), VK_XBUTTON2);
    EXPECT_EQ(virtual_key_code(PhysicalKey::MicMute), 0);
    // A keyboard event with a mouse button's code (an odd SendInput) is no button press.
    EXPECT_EQ(physical_key_of_hook_event(VK_XBUTTON1, 0, false), std::nullopt);
}

TEST(HookKeyCodesTest, WhatCountsOfEachMouseHookEvent) {
    struct Case {
        WPARAM message;
        unsigned button;
        DWORD flags;
        std::optional<KeyStroke> stroke;
    };
    const Case cases[] = {
        {WM_MBUTTONDOWN, 0, 0, KeyStroke{PhysicalKey::MouseMiddle, true}},
        {WM_MBUTTONUP, 0, 0, KeyStroke{PhysicalKey::MouseMiddle, false}},
        {WM_XBUTTONDOWN, XBUTTON1, 0, KeyStroke{PhysicalKey::MouseBack, true}},
        {WM_XBUTTONUP, XBUTTON2, LLMHF_INJECTED, KeyStroke{PhysicalKey::MouseForward, false}},
        {WM_XBUTTONDOWN, XBUTTON1, LLMHF_INJECTED | LLMHF_LOWER_IL_INJECTED, std::nullopt},
        {WM_XBUTTONDOWN, 3, 0, std::nullopt},
        {WM_LBUTTONDOWN, 0, 0, std::nullopt},
        {WM_MOUSEMOVE, 0, 0, std::nullopt},
    };
    for (const auto& [message, button, flags, stroke] : cases) {
        const auto packed = static_cast<LPARAM>(button | (static_cast<unsigned long long>(flags) << 16U));
        EXPECT_EQ(mouse_stroke_of_hook_message(message, packed), stroke) << message << " " << button;
    }
}

// One raw hook event and the key it must give; an empty `key` means that the event must be
// reported as no key.
struct HookEventCase {
    unsigned virtual_key;
    unsigned scan_code;
    bool extended;
    std::optional<PhysicalKey> key;
};

TEST(HookKeyCodesTest, FlagsAndScanCodesTellKeysApart) {
    const HookEventCase cases[] = {
        {VK_RETURN, 0x1C, false, PhysicalKey::Enter},
        {VK_RETURN, 0x1C, true, PhysicalKey::NumpadEnter},
        {VK_CONTROL, 0x1D, false, PhysicalKey::LeftCtrl},
        {VK_CONTROL, 0x1D, true, PhysicalKey::RightCtrl},
        {VK_MENU, 0x38, false, PhysicalKey::LeftAlt},
        {VK_MENU, 0x38, true, PhysicalKey::RightAlt},
        {VK_SHIFT, 0x2A, false, PhysicalKey::LeftShift},
        {VK_SHIFT, 0x36, false, PhysicalKey::RightShift},
        {VK_RSHIFT, 0x36, false, PhysicalKey::RightShift},
        {VK_RCONTROL, 0x1D, true, PhysicalKey::RightCtrl},
        // The navigation keys come extended, the numpad's own with Num Lock off not: both are the same key
        // to the key-state test, which only knows the code.
        {VK_HOME, 0x47, true, PhysicalKey::Home},
        {VK_HOME, 0x47, false, PhysicalKey::Home},
        {VK_DIVIDE, 0x35, true, PhysicalKey::NumpadDivide},
        {VK_LBUTTON, 0, false, std::nullopt},
        {VK_APPS, 0x5D, true, std::nullopt},
        {0xFF, 0, false, std::nullopt},
        {0x1234, 0, false, std::nullopt},
        // AltGr: the left Ctrl Windows makes up (its scan code 0x21D), then the Right Alt the user pressed;
        // both again on the way up. Only the Right Alt is a key.
        {VK_LCONTROL, 0x21D, false, std::nullopt},
        {VK_RMENU, 0x38, true, PhysicalKey::RightAlt},
        {VK_CONTROL, 0x21D, false, std::nullopt},
        // A real left Ctrl, and one typed while AltGr is held, are still keys.
        {VK_LCONTROL, 0x1D, false, PhysicalKey::LeftCtrl},
        {VK_RCONTROL, 0x1D, true, PhysicalKey::RightCtrl},
    };
    for (const auto& [virtual_key, scan_code, extended, key] : cases) {
        EXPECT_EQ(physical_key_of_hook_event(virtual_key, scan_code, extended), key)
            << "code " << virtual_key << (extended ? " extended" : "");
    }
}

std::string describe(const std::optional<KeyStroke>& stroke) {
    if (!stroke) {
        return "nothing";
    }
    return std::string(key_name(stroke->key)) + (stroke->is_down ? " down" : " up");
}

// The hook's message as queue_key_event packs it: the scan code below, the LLKHF_* flags above.
LPARAM packed(unsigned scan_code, DWORD flags) {
    return static_cast<LPARAM>(scan_code | (flags << 16U));
}

struct HookMessageCase {
    const char* name;
    unsigned virtual_key;
    unsigned scan_code;
    DWORD flags;
    std::optional<KeyStroke> counted;  // what reaches the loop's record
    std::optional<KeyStroke> seen;     // what is matched against raw input
};

// A sandboxed process (lower integrity) that injects the hotkey must not open the microphones; a macro pad's
// injected keys, and Wine's, count like typed ones. Either way the hook saw the event.
TEST(HookKeyCodesTest, WhatCountsOfEachHookEvent) {
    constexpr KeyStroke F13_DOWN{PhysicalKey::F13, true};
    constexpr KeyStroke F13_UP{PhysicalKey::F13, false};
    constexpr KeyStroke LEFT_CTRL_DOWN{PhysicalKey::LeftCtrl, true};
    const HookMessageCase cases[] = {
        {"typed", VK_F13, 0x64, 0, F13_DOWN, F13_DOWN},
        {"typed, up", VK_F13, 0x64, LLKHF_UP, F13_UP, F13_UP},
        {"injected", VK_F13, 0, LLKHF_INJECTED, F13_DOWN, F13_DOWN},
        {"injected from lower integrity", VK_F13, 0, LLKHF_INJECTED | LLKHF_LOWER_IL_INJECTED, std::nullopt,
         F13_DOWN},
        {"injected from lower integrity, up", VK_F13, 0, LLKHF_INJECTED | LLKHF_LOWER_IL_INJECTED | LLKHF_UP,
         std::nullopt, F13_UP},
        {"injected numpad Enter", VK_RETURN, 0x1C, LLKHF_INJECTED | LLKHF_EXTENDED,
         KeyStroke{PhysicalKey::NumpadEnter, true}, KeyStroke{PhysicalKey::NumpadEnter, true}},
        {"AltGr's left Ctrl", VK_LCONTROL, 0x21D, 0, std::nullopt, LEFT_CTRL_DOWN},
        {"a real left Ctrl", VK_LCONTROL, 0x1D, 0, LEFT_CTRL_DOWN, LEFT_CTRL_DOWN},
        {"no key", VK_APPS, 0x5D, LLKHF_EXTENDED, std::nullopt, std::nullopt},
    };
    for (const HookMessageCase& hook_case : cases) {
        const LPARAM message = packed(hook_case.scan_code, hook_case.flags);
        EXPECT_EQ(describe(key_stroke_of_hook_message(hook_case.virtual_key, message)),
                  describe(hook_case.counted))
            << hook_case.name;
        EXPECT_EQ(describe(seen_key_stroke_of_hook_message(hook_case.virtual_key, message)),
                  describe(hook_case.seen))
            << hook_case.name;
    }
}

struct RawKeyCase {
    const char* name;
    USHORT virtual_key;
    USHORT make_code;
    USHORT flags;
    bool from_a_device;
    std::optional<KeyStroke> stroke;
    bool may_pass_on;
};

// Raw input reports the same key as the hook for the same press, or the two could never be matched; what it
// alone cannot vouch for is never passed on in the hook's place.
TEST(RawKeyCodesTest, SameKeysAsTheHookAndWhatMayStandInForIt) {
    const RawKeyCase cases[] = {
        {"typed", VK_F13, 0x64, RI_KEY_MAKE, true, KeyStroke{PhysicalKey::F13, true}, true},
        {"typed, up", VK_F13, 0x64, RI_KEY_BREAK, true, KeyStroke{PhysicalKey::F13, false}, true},
        {"side-neutral Ctrl, extended", VK_CONTROL, 0x1D, RI_KEY_E0, true,
         KeyStroke{PhysicalKey::RightCtrl, true}, true},
        {"side-neutral Shift, right", VK_SHIFT, 0x36, RI_KEY_MAKE, true,
         KeyStroke{PhysicalKey::RightShift, true}, true},
        {"numpad Enter", VK_RETURN, 0x1C, RI_KEY_E0, true, KeyStroke{PhysicalKey::NumpadEnter, true}, true},
        {"injected: no device", VK_F13, 0, RI_KEY_MAKE, false, KeyStroke{PhysicalKey::F13, true}, false},
        {"AltGr's left Ctrl", VK_CONTROL, 0x21D, RI_KEY_MAKE, true, KeyStroke{PhysicalKey::LeftCtrl, true},
         false},
        {"the shift made up around a navigation key", VK_SHIFT, 0x2A, RI_KEY_E0 | RI_KEY_BREAK, true,
         KeyStroke{PhysicalKey::LeftShift, false}, false},
        {"no key", 0xFF, 0x00, RI_KEY_MAKE, true, std::nullopt, false},
    };
    HANDLE device = reinterpret_cast<HANDLE>(std::intptr_t{2});
    for (const RawKeyCase& raw_case : cases) {
        const auto raw = raw_stroke_of(raw_case.virtual_key, raw_case.make_code, raw_case.flags,
                                       raw_case.from_a_device ? device : nullptr);
        EXPECT_EQ(describe(raw ? std::optional{raw->stroke} : std::nullopt), describe(raw_case.stroke))
            << raw_case.name;
        if (raw) {
            EXPECT_EQ(raw->may_pass_on, raw_case.may_pass_on) << raw_case.name;
        }
    }
}

// The hook source on a thread of its own, as a recording runs, with a way to know that its hook is in place
// before keys are injected: a probe key (F24) is tapped until the source reports it. Probe events are kept
// from the listener. A listen that never ends is ended by a quit message, so a broken hook fails the test
// rather than hanging it.
class ProbedSource final : public KeyEventSource {
  public:
    void listen(const std::function<bool(PhysicalKey key, bool is_down)>& on_event) override {
        // Stored before the hook is installed, so once a probe has been seen, quit() has a thread
        // to post to.
        thread_id_ = GetCurrentThreadId();
        bool probe_seen = false;
        source_.listen([&](PhysicalKey key, bool is_down) {
            if (key != PhysicalKey::F24) {
                return on_event(key, is_down);
            }
            // The flag is local to one listen() call, so however many probe events arrive, a call
            // adds one to the count. That is what lets a test wait for its second listen().
            if (!probe_seen) {
                probe_seen = true;
                ++listens_hooked_;
            }
            // The probe must not end the listen, whatever the listener would have answered.
            return false;
        });
    }

    // Waits until `count` listen() calls have had their hook in place.
    bool wait_until_hooked(int count) {
        InjectedKeys keys;
        // The probe is tapped again on every poll, because a tap sent before the hook was
        // installed goes unseen.
        return eventually([&] {
            keys.tap(VK_F24);
            return listens_hooked_ >= count;
        });
    }

    // Ends a listen() that is still running on its thread.
    void quit() { PostThreadMessageW(thread_id_, WM_QUIT, 0, 0); }

  private:
    LowLevelHookKeyEventSource source_;
    // Both atomics are written on the listening thread and read on the test thread.
    std::atomic<DWORD> thread_id_ = 0;
    std::atomic<int> listens_hooked_ = 0;
};

// Gives the work five seconds. If it is still running, a quit message ends its listen() and the
// result is awaited before false is returned, since the destructor of a future from std::async
// would otherwise block on the running thread.
template <typename Result>
bool finishes(std::future<Result>& result, ProbedSource& source) {
    if (result.wait_for(5s) == std::future_status::ready) {
        return true;
    }
    source.quit();
    result.wait();
    return false;
}

TEST(LowLevelHookKeyEventSourceTest, RecordedHotkeyPassesTheKeyStateTestWhileItsKeysAreHeld) {
    ProbedSource source;
    auto recording = std::async(std::launch::async, [&] { return record_hotkey(source); });
    ASSERT_TRUE(source.wait_until_hooked(1));
    {
        // The keys are released in reverse order when this scope closes, so the recorder has seen
        // the whole chord go down and up before its result is awaited.
        InjectedKeys keys;
        keys.press(VK_LCONTROL);
        keys.press(VK_LSHIFT);
        keys.press('M');
    }
    ASSERT_TRUE(finishes(recording, source));
    const std::string hotkey = recording.get();
    EXPECT_EQ(hotkey, "ctrl+shift+m");

    const std::optional<Chord> chord = parse_hotkey(hotkey);
    ASSERT_TRUE(chord);
    WindowsKeyboardState keyboard;
    const auto held = [&] { return chord_held(*chord, keyboard.read(keys_of(*chord))); };
    InjectedKeys keys;
    // The recording used the left modifiers and the right ones are held here: "ctrl+shift+m" names
    // no side, so either must satisfy it.
    keys.press(VK_RSHIFT);
    keys.press(VK_RCONTROL);
    keys.press('M');
    EXPECT_TRUE(eventually(held));
    keys.release(VK_RCONTROL);
    EXPECT_TRUE(eventually([&] { return !held(); }));
}

TEST(LowLevelHookKeyEventSourceTest, MouseButtonsAreRecordedWithTheKeysAndMotionIsNot) {
    ProbedSource source;
    auto recording = std::async(std::launch::async, [&] { return record_hotkey(source); });
    ASSERT_TRUE(source.wait_until_hooked(1));
    {
        InjectedKeys keys;
        keys.press(VK_RCONTROL);
        InjectedMouse mouse;
        InjectedMouse::move(15, 4);
        mouse.press(InjectedMouse::Button::Back);
    }
    ASSERT_TRUE(finishes(recording, source));
    EXPECT_EQ(recording.get(), "ctrl+mouse back");

    ProbedSource again;
    auto middle = std::async(std::launch::async, [&] { return record_hotkey(again); });
    ASSERT_TRUE(again.wait_until_hooked(1));
    InjectedMouse().click(InjectedMouse::Button::Middle);
    ASSERT_TRUE(finishes(middle, again));
    EXPECT_EQ(middle.get(), "mouse middle");
}

// Sends one key event with the scan code given, as the system's own keyboard input carries it.
void send_key_with_scan_code(WORD virtual_key, WORD scan_code, DWORD flags) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtual_key;
    input.ki.wScan = scan_code;
    input.ki.dwFlags = flags;
    ASSERT_EQ(SendInput(1, &input, sizeof(input)), 1U);
}

TEST(LowLevelHookKeyEventSourceTest, AltGrRecordsAsAltWithoutTheCtrlWindowsMakesUp) {
    ProbedSource source;
    auto recording = std::async(std::launch::async, [&] { return record_hotkey(source); });
    ASSERT_TRUE(source.wait_until_hooked(1));
    // AltGr+Q as an AltGr layout reports it.
    send_key_with_scan_code(VK_LCONTROL, 0x21D, 0);
    send_key_with_scan_code(VK_RMENU, 0x38, KEYEVENTF_EXTENDEDKEY);
    send_key_with_scan_code('Q', 0x10, 0);
    send_key_with_scan_code('Q', 0x10, KEYEVENTF_KEYUP);
    send_key_with_scan_code(VK_LCONTROL, 0x21D, KEYEVENTF_KEYUP);
    send_key_with_scan_code(VK_RMENU, 0x38, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP);
    ASSERT_TRUE(finishes(recording, source));
    EXPECT_EQ(recording.get(), "alt+q");
}

using KeyEvents = std::vector<std::pair<PhysicalKey, bool>>;

TEST(LowLevelHookKeyEventSourceTest, ReportsSidesAndTheNumpadEnterInOrder) {
    ProbedSource source;
    auto listening = std::async(std::launch::async, [&] {
        KeyEvents events;
        source.listen([&](PhysicalKey key, bool is_down) {
            events.emplace_back(key, is_down);
            // Right Ctrl goes down first and is let go by the destructor of `keys`, after the
            // taps. Its release is therefore the last event expected and ends the listen.
            return key == PhysicalKey::RightCtrl && !is_down;
        });
        return events;
    });
    ASSERT_TRUE(source.wait_until_hooked(1));
    {
        InjectedKeys keys;
        keys.press(VK_RCONTROL);
        keys.tap(VK_RETURN, KEYEVENTF_EXTENDEDKEY);
        keys.tap(VK_RETURN);
        keys.tap(VK_RSHIFT);
    }
    ASSERT_TRUE(finishes(listening, source));
    const KeyEvents expected = {
        {PhysicalKey::RightCtrl, true},   {PhysicalKey::NumpadEnter, true}, {PhysicalKey::NumpadEnter, false},
        {PhysicalKey::Enter, true},       {PhysicalKey::Enter, false},      {PhysicalKey::RightShift, true},
        {PhysicalKey::RightShift, false}, {PhysicalKey::RightCtrl, false},
    };
    EXPECT_EQ(listening.get(), expected);
}

// A recording thread may record again: its second listen() sees only its own keys, none of those pressed
// after the first one ended.
TEST(LowLevelHookKeyEventSourceTest, StopsAtTheFirstTrueAndTheSameThreadCanListenAgain) {
    ProbedSource source;
    // Holds the listening thread between its two listens until the test has sent keys that neither
    // may report.
    std::promise<void> keys_sent_between;
    auto listening = std::async(std::launch::async, [&] {
        KeyEvents first;
        KeyEvents second;
        source.listen([&](PhysicalKey key, bool is_down) {
            first.emplace_back(key, is_down);
            // Ends the listen at the first event, F22 going down; the release of F22 and the whole
            // F21 tap must then stay out of both lists.
            return true;
        });
        keys_sent_between.get_future().wait();
        source.listen([&](PhysicalKey key, bool is_down) {
            second.emplace_back(key, is_down);
            return true;
        });
        return std::pair{first, second};
    });
    ASSERT_TRUE(source.wait_until_hooked(1));
    {
        InjectedKeys keys;
        keys.tap(VK_F22);
        keys.tap(VK_F21);
    }
    keys_sent_between.set_value();
    // The count runs over the life of the source, so 2 means that the second listen() has its hook
    // in place.
    ASSERT_TRUE(source.wait_until_hooked(2));
    InjectedKeys keys;
    keys.tap(VK_F20);
    ASSERT_TRUE(finishes(listening, source));
    const auto [first, second] = listening.get();
    EXPECT_EQ(first, (KeyEvents{{PhysicalKey::F22, true}}));
    EXPECT_EQ(second, (KeyEvents{{PhysicalKey::F20, true}}));
}

TEST(LowLevelHookKeyEventSourceTest, QuitMessageEndsTheListenAndReachesTheThreadsLoop) {
    ProbedSource source;
    auto listening = std::async(std::launch::async, [&] {
        source.listen([](PhysicalKey, bool) { return false; });
        // The filter admits WM_QUIT alone, so this is true only if listen() left the quit message
        // for the thread's own message loop.
        MSG message;
        return PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
    });
    ASSERT_TRUE(source.wait_until_hooked(1));
    source.quit();
    // Waits on the future directly, because finishes() would post a second quit message after a
    // time-out and so hide that the first had no effect.
    ASSERT_EQ(listening.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(listening.get()) << "the quit message was swallowed";
}

}  // namespace
}  // namespace tarvik::platform
