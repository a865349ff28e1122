#include "platform/linux/keys/keyboard_state_x11.h"

#include <gtest/gtest.h>

#include "mute/chord.h"

#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include "support/headless_session_test.h"

namespace tarvik::platform {
namespace {

// The key-state test as the control loop makes it: a snapshot of the chord's keys, matched in the core.
bool all_held(KeyboardState& keyboard, const Chord& chord) {
    return chord_held(chord, keyboard.read(keys_of(chord)));
}

constexpr PhysicalKey ALL_KEYS[] = {
#define TARVIK_KEY_ENTRY(id, name) PhysicalKey::id,
    TARVIK_PHYSICAL_KEYS(TARVIK_KEY_ENTRY)
#undef TARVIK_KEY_ENTRY
};

class X11KeyboardStateTest : public testing::HeadlessSessionTest {
  protected:
    void SetUp() override {
        HeadlessSessionTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        keyboard_ = std::make_unique<X11KeyboardState>(session_->display());
    }

    std::unique_ptr<X11KeyboardState> keyboard_;
};

TEST_F(X11KeyboardStateTest, EveryKeyResolvesOnTheDefaultKeymapExceptTheHighFunctionKeys) {
    // Xvfb's default keymap (evdev, pc105, us) gives the keys of F13 to F24 other meanings (XF86Tools, ...),
    // so no key produces those keysyms; a layout that has them makes them work.
    std::set<std::string> unresolved;
    for (const PhysicalKey key : ALL_KEYS) {
        try {
            EXPECT_FALSE(all_held(*keyboard_, {{key}})) << key_name(key);
        } catch (const std::runtime_error&) {
            unresolved.insert(std::string(key_name(key)));
        }
    }
    // The mouse buttons are no keys of the keymap: only the loop's XInput events read them.
    EXPECT_EQ(unresolved,
              (std::set<std::string>{"f13", "f14", "f15", "f16", "f17", "f18", "f19", "f20", "f21", "f22",
                                     "f23", "f24", "mouse back", "mouse forward", "mouse middle"}));
}

TEST_F(X11KeyboardStateTest, UnresolvableKeyFailsTheTestEvenWhenTheOtherKeysAreUp) {
    // Were the keys checked one by one, "f1" being up would hide that "f13" can never be found.
    EXPECT_THROW(all_held(*keyboard_, {{PhysicalKey::F1}, {PhysicalKey::F13}}), std::runtime_error);
}

TEST_F(X11KeyboardStateTest, KeyHeldAnywhereIsSeenUntilReleased) {
    struct Case {
        PhysicalKey key;
        const char* keysym;  // as xdotool presses it
    };
    const Case cases[] = {
        {PhysicalKey::F1, "F1"},
        {PhysicalKey::V, "v"},
        {PhysicalKey::RightAlt, "Alt_R"},
        {PhysicalKey::LeftWindows, "Super_L"},
        {PhysicalKey::Numpad5, "KP_5"},
        {PhysicalKey::NumpadEnter, "KP_Enter"},
        {PhysicalKey::PrintScreen, "Print"},
        {PhysicalKey::Backslash, "backslash"},
        {PhysicalKey::Grave, "grave"},
        {PhysicalKey::PageDown, "Next"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(key_name(c.key));
        key_down(c.keysym);
        EXPECT_TRUE(all_held(*keyboard_, {{c.key}}));
        key_up(c.keysym);
        EXPECT_FALSE(all_held(*keyboard_, {{c.key}}));
    }
}

TEST_F(X11KeyboardStateTest, ChordNeedsEveryElementAndEitherSideOfAModifier) {
    const std::vector<KeyAlternatives> ctrl_m{{PhysicalKey::LeftCtrl, PhysicalKey::RightCtrl},
                                              {PhysicalKey::M}};
    key_down("m");
    EXPECT_FALSE(all_held(*keyboard_, ctrl_m));
    // xdotool holds the left key along with a right modifier, so the left one is the one that can stand
    // alone.
    key_down("Control_L");
    EXPECT_TRUE(all_held(*keyboard_, ctrl_m));
    EXPECT_FALSE(all_held(*keyboard_, {{PhysicalKey::RightCtrl}, {PhysicalKey::M}}));
    key_up("m");
    EXPECT_FALSE(all_held(*keyboard_, ctrl_m));
}

TEST_F(X11KeyboardStateTest, FollowsALayoutChangeMadeWhileReading) {
    // The German layout swaps y and z: after the change, "y" is held on the key that was "z" before.
    EXPECT_FALSE(all_held(*keyboard_, {{PhysicalKey::Y}}));
    session_->must_run({"setxkbmap", "de"});
    key_down("y");
    EXPECT_TRUE(all_held(*keyboard_, {{PhysicalKey::Y}}));
    EXPECT_FALSE(all_held(*keyboard_, {{PhysicalKey::Z}}));
}

TEST(X11KeyboardStateWithoutDisplay, TestFails) {
    X11KeyboardState keyboard(":9999");
    EXPECT_THROW(all_held(keyboard, {{PhysicalKey::F1}}), std::runtime_error);
}

}  // namespace
}  // namespace tarvik::platform
