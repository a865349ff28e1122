#include "mute/hotkey_recorder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mute/chord.h"
#include "mute/hotkey.h"
#include "platform/fake/fake_facilities.h"
#include "platform/fake/fake_keyboard_state.h"

namespace tarvik {
namespace {

using enum PhysicalKey;
using Event = std::pair<PhysicalKey, bool>;  // key, is_down

Event down(PhysicalKey key) {
    return {key, true};
}
Event up(PhysicalKey key) {
    return {key, false};
}

struct RecordingCase {
    const char* name;
    std::vector<Event> events;
    const char* expect;
};

// GoogleTest finds this function by argument-dependent lookup and prints the case's name instead
// of its raw bytes.
void PrintTo(const RecordingCase& c, std::ostream* out) {
    *out << c.name;
}

class Recording : public ::testing::TestWithParam<RecordingCase> {};

// Feeds the events; the hotkey comes back exactly at the last event, never before.
TEST_P(Recording, GivesTheCombinationOnceEveryKeyIsReleased) {
    HotkeyRecorder recorder;
    const auto& events = GetParam().events;
    std::optional<std::string> result;
    for (std::size_t i = 0; i < events.size(); ++i) {
        // Overwritten by each event, so after the loop it holds the answer to the last one.
        result = recorder.key_event(events[i].first, events[i].second);
        if (i + 1 < events.size()) {
            ASSERT_FALSE(result) << "complete too early, at event " << i << ": " << *result;
        }
    }
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, GetParam().expect);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Recording,
    ::testing::Values(RecordingCase{"SingleKey", {down(F1), up(F1)}, "f1"},
                      RecordingCase{"ModifiersFirstInFixedOrder",
                                    {down(M), down(LeftAlt), down(RightShift), down(RightCtrl), up(M),
                                     up(LeftAlt), up(RightShift), up(RightCtrl)},
                                    "ctrl+shift+alt+m"},
                      RecordingCase{"OtherKeysInPressOrder", {down(Z), down(A), up(Z), up(A)}, "z+a"},
                      RecordingCase{"ModifierAlone", {down(LeftWindows), up(LeftWindows)}, "windows"},
                      RecordingCase{"AutoRepeatAndDoubledReleasesChangeNothing",
                                    {down(LeftCtrl), down(LeftCtrl), down(PageUp), down(PageUp), up(PageUp),
                                     down(PageUp), up(PageUp), up(LeftCtrl)},
                                    "ctrl+page up"},
                      RecordingCase{"ReleaseOfAKeyHeldBeforeTheRecordingIsIgnored",
                                    {up(LeftCtrl), down(Numpad5), up(Numpad5)},
                                    "num 5"},
                      RecordingCase{"BothSidesOfAModifierAreOne",
                                    {down(LeftShift), down(RightShift), down(Digit1), up(Digit1),
                                     up(LeftShift), up(RightShift)},
                                    "shift+1"},
                      RecordingCase{"MouseButtonWithAModifier",
                                    {down(RightCtrl), down(MouseBack), up(MouseBack), up(RightCtrl)},
                                    "ctrl+mouse back"},
                      RecordingCase{"MouseButtonsAndKeysInPressOrder",
                                    {down(MouseForward), down(F5), up(MouseForward), up(F5)},
                                    "mouse forward+f5"}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(Recording, EveryRecordedHotkeyPassesTheKeyTestWhileItsKeysAreHeld) {
    for (const auto& c :
         {std::vector<Event>{down(RightAlt), down(Backslash), up(Backslash), up(RightAlt)},
          std::vector<Event>{down(NumpadEnter), up(NumpadEnter)},
          std::vector<Event>{down(LeftShift), down(MouseMiddle), up(MouseMiddle), up(LeftShift)},
          std::vector<Event>{down(MicMute), up(MicMute)},
          std::vector<Event>{down(LeftCtrl), down(Space), down(Grave), up(Space), up(Grave), up(LeftCtrl)}}) {
        HotkeyRecorder recorder;
        fake::FakeKeyboardState keyboard;
        std::optional<std::string> hotkey;
        for (const auto& [key, is_down] : c) {
            if (is_down) {
                keyboard.held.insert(key);
            }
            hotkey = recorder.key_event(key, is_down);
        }
        ASSERT_TRUE(hotkey);
        const auto chord = parse_hotkey(*hotkey);
        ASSERT_TRUE(chord) << *hotkey;
        EXPECT_TRUE(chord_held(*chord, keyboard.read(keys_of(*chord)))) << *hotkey;
        EXPECT_EQ(normalize_hotkey(*hotkey), *hotkey) << "recorded in the written form";
    }
}

TEST(Recording, ReadsTheSourceUntilCompleteAndFailsWhenItEndsFirst) {
    // The F1 press after the full release must not get into the result.
    fake::FakeKeyEventSource complete({down(LeftCtrl), down(M), up(M), up(LeftCtrl), down(F1)});
    EXPECT_EQ(record_hotkey(complete), "ctrl+m");
    // LeftCtrl is still down when the events end, so there is no finished combination to return.
    fake::FakeKeyEventSource cut_short({down(LeftCtrl), down(M), up(M)});
    EXPECT_THROW(record_hotkey(cut_short), std::runtime_error);
}

}  // namespace
}  // namespace tarvik
