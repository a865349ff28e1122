/*
 * Checks that a parsed hotkey is matched correctly against the keys a fake keyboard reports as
 * held. The tests go from text to chord to key snapshot, first directly and then through
 * HotkeyKeyTest, which remembers the parsed chord between calls.
 */
#include "mute/chord.h"

#include <gtest/gtest.h>

#include <string>

#include "mute/hotkey.h"
#include "mute/hotkey_key_test.h"
#include "platform/fake/fake_keyboard_state.h"

namespace tarvik {
namespace {

using enum PhysicalKey;

struct ChordCase {
    const char* hotkey;
    std::set<PhysicalKey> held;
    bool expect_held;
};

// Lets the test library name a case by its hotkey and not by its raw bytes.
void PrintTo(const ChordCase& c, std::ostream* out) {
    *out << c.hotkey;
}

class ChordHeld : public ::testing::TestWithParam<ChordCase> {};

TEST_P(ChordHeld, MatchesTheSnapshot) {
    fake::FakeKeyboardState keyboard;
    keyboard.held = GetParam().held;
    const auto chord = parse_hotkey(GetParam().hotkey);
    ASSERT_TRUE(chord);
    EXPECT_EQ(chord_held(*chord, keyboard.read(keys_of(*chord))), GetParam().expect_held);
}

// Plain ctrl is met by either side, left ctrl by the left key alone, and an extra key such as Z
// does no harm.
INSTANTIATE_TEST_SUITE_P(Cases, ChordHeld,
                         ::testing::Values(ChordCase{"f1", {F1}, true}, ChordCase{"f1", {F2}, false},
                                           ChordCase{"ctrl+m", {RightCtrl, M}, true},
                                           ChordCase{"ctrl+m", {M}, false},
                                           ChordCase{"left ctrl+m", {RightCtrl, M}, false},
                                           ChordCase{"ctrl+shift+m", {LeftCtrl, LeftShift, M, Z}, true}));

TEST(Chord, EmptyChordIsNeverHeld) {
    // No keys at all would count as all held, so this case needs its own answer.
    EXPECT_FALSE(chord_held({}, KeySnapshot{}));
}

TEST(Chord, KeyMissingFromTheLayoutFailsWhateverElseIsHeld) {
    fake::FakeKeyboardState keyboard;
    keyboard.missing = {F13};
    const Chord chord = *parse_hotkey("f1+f13");
    EXPECT_THROW(chord_held(chord, keyboard.read(keys_of(chord))), UnresolvableKey) << "f1 is not even held";
    // Only the right key is missing here; the left one still decides the answer.
    keyboard.missing = {RightCtrl};
    const Chord ctrl = *parse_hotkey("ctrl");
    keyboard.held = {LeftCtrl};
    EXPECT_TRUE(chord_held(ctrl, keyboard.read(keys_of(ctrl)))) << "one side of ctrl is enough";
}

TEST(HotkeyKeyTest, AsksTheKeyboardOnlyAboutTheChordAndParsesOncePerSettings) {
    fake::FakeKeyboardState keyboard;
    HotkeyKeyTest test(keyboard);
    std::string hotkey = "ctrl+m";
    keyboard.held = {LeftCtrl, M};
    EXPECT_TRUE(test.is_held(hotkey));

    hotkey = "f2";  // same address: still the remembered chord until told
    EXPECT_TRUE(test.is_held(hotkey));
    // The text was overwritten in place, so only this call makes the next test parse f2.
    test.forget_parsed();
    EXPECT_FALSE(test.is_held(hotkey));
}

TEST(HotkeyKeyTest, UnknownKeyFailsWithAShortTextHoweverLongTheHotkey) {
    fake::FakeKeyboardState keyboard;
    HotkeyKeyTest test(keyboard);
    const std::string hotkey = std::string(1 << 20, 'q') + "+f1";
    try {
        test.is_held(hotkey);
        FAIL() << "an unknown key must fail the test";
    } catch (const std::exception& failure) {
        EXPECT_LT(std::string(failure.what()).size(), 100u);
    }
    // Parsing fails before the keyboard is read.
    EXPECT_EQ(keyboard.reads, 0);
}

}  // namespace
}  // namespace tarvik
