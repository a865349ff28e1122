#include <windows.h>

#include <gtest/gtest.h>

#include "mute/chord.h"

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "injected_keys.h"
#include "platform/windows/keys/keyboard_state_win32.h"
#include "platform/windows/keys/virtual_key_codes.h"

namespace tarvik::platform {
namespace {

// The key-state test as the control loop makes it: a snapshot of the chord's keys, matched in the core.
bool all_held(KeyboardState& keyboard, const Chord& chord) {
    return chord_held(chord, keyboard.read(keys_of(chord)));
}

using namespace std::chrono_literals;

constexpr PhysicalKey ALL_KEYS[] = {
#define TARVIK_KEY_ENTRY(id, name) PhysicalKey::id,
    TARVIK_PHYSICAL_KEYS(TARVIK_KEY_ENTRY)
#undef TARVIK_KEY_ENTRY
};

TEST(VirtualKeyCodesTest, EveryKeyHasItsOwnCodeExceptNumpadEnterWhichSharesEnters) {
    std::map<int, PhysicalKey> owner_of_code;
    for (const PhysicalKey key : ALL_KEYS) {
        const int code = virtual_key_code(key);
        if (!key_exists_on(key, KeySystem::Windows)) {
            EXPECT_EQ(code, 0) << key_name(key) << " has no code: a hotkey on it is never found";
            continue;
        }
        EXPECT_GT(code, 0) << key_name(key);
        EXPECT_LT(code, 0xFF) << key_name(key);
        if (key == PhysicalKey::NumpadEnter) {
            EXPECT_EQ(code, virtual_key_code(PhysicalKey::Enter));
            continue;
        }
        const auto [existing, inserted] = owner_of_code.emplace(code, key);
        EXPECT_TRUE(inserted) << key_name(key) << " has the code of " << key_name(existing->second);
    }
}

TEST(VirtualKeyCodesTest, KeysWhoseCodesAreEasilyConfused) {
    // Several constants do not read like their key: VK_OEM_PLUS is the Equals key, for example,
    // while the numpad's plus is VK_ADD.
    const std::pair<PhysicalKey, int> cases[] = {
        {PhysicalKey::LeftCtrl, VK_LCONTROL},
        {PhysicalKey::RightAlt, VK_RMENU},
        {PhysicalKey::LeftWindows, VK_LWIN},
        {PhysicalKey::X_, 'X'},
        {PhysicalKey::Digit0, '0'},
        {PhysicalKey::Numpad0, VK_NUMPAD0},
        {PhysicalKey::NumpadPlus, VK_ADD},
        {PhysicalKey::Equals, VK_OEM_PLUS},
        {PhysicalKey::Minus, VK_OEM_MINUS},
        {PhysicalKey::NumpadMinus, VK_SUBTRACT},
        {PhysicalKey::Grave, VK_OEM_3},
        {PhysicalKey::Semicolon, VK_OEM_1},
        {PhysicalKey::Apostrophe, VK_OEM_7},
        {PhysicalKey::Backslash, VK_OEM_5},
        {PhysicalKey::LeftBracket, VK_OEM_4},
        {PhysicalKey::RightBracket, VK_OEM_6},
        {PhysicalKey::Slash, VK_OEM_2},
        {PhysicalKey::PageUp, VK_PRIOR},
        {PhysicalKey::PrintScreen, VK_SNAPSHOT},
        {PhysicalKey::F24, VK_F24},
    };
    for (const auto& [key, code] : cases) {
        EXPECT_EQ(virtual_key_code(key), code) << key_name(key);
    }
}

// Waits for either state, since a release takes effect as asynchronously as a press.
bool becomes(WindowsKeyboardState& keyboard, const std::vector<KeyAlternatives>& chord, bool held) {
    return eventually([&] { return all_held(keyboard, chord) == held; });
}

TEST(WindowsKeyboardStateTest, InjectedKeyIsSeenHeldUntilReleased) {
    WindowsKeyboardState keyboard;
    const std::vector<KeyAlternatives> f24 = {{PhysicalKey::F24}};
    // If F24 were already down, the later wait for it to be held would prove nothing.
    ASSERT_FALSE(all_held(keyboard, f24));

    InjectedKeys keys;
    keys.press(VK_F24);
    EXPECT_TRUE(becomes(keyboard, f24, true));
    keys.release(VK_F24);
    EXPECT_TRUE(becomes(keyboard, f24, false));
}

TEST(WindowsKeyboardStateTest, ChordNeedsEveryElementAndAnElementAnyOfItsKeys) {
    WindowsKeyboardState keyboard;
    const KeyAlternatives ctrl = {PhysicalKey::LeftCtrl, PhysicalKey::RightCtrl};
    const std::vector<KeyAlternatives> ctrl_f23 = {ctrl, {PhysicalKey::F23}};
    const std::vector<KeyAlternatives> right_ctrl_f23 = {{PhysicalKey::RightCtrl}, {PhysicalKey::F23}};

    InjectedKeys keys;
    keys.press(VK_F23);
    // Once F23 is seen held, a single look is enough for the next check: what is missing from the
    // chord is then ctrl, not a late key press.
    ASSERT_TRUE(becomes(keyboard, {{PhysicalKey::F23}}, true));
    EXPECT_FALSE(all_held(keyboard, ctrl_f23)) << "ctrl is not held yet";

    keys.press(VK_LCONTROL);
    EXPECT_TRUE(becomes(keyboard, ctrl_f23, true)) << "left ctrl satisfies ctrl";
    EXPECT_FALSE(all_held(keyboard, right_ctrl_f23)) << "left ctrl is not right ctrl";
}

TEST(WindowsKeyboardStateTest, ChordWithoutKeysIsNeverHeld) {
    WindowsKeyboardState keyboard;
    // Requiring all of no elements would be true by plain logic, so the empty chord needs its own
    // answer. The second chord has one element with no keys to satisfy it.
    EXPECT_FALSE(all_held(keyboard, {}));
    EXPECT_FALSE(all_held(keyboard, {{}}));
}

}  // namespace
}  // namespace tarvik::platform
