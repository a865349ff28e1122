#include "mute/chord.h"

#include <gtest/gtest.h>

#include <string>

#include "mute/hotkey.h"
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

}  // namespace
}  // namespace tarvik
