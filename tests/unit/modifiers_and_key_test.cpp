#include "mute/modifiers_and_key.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>

#include "mute/hotkey.h"

namespace tarvik {
namespace {

using enum PhysicalKey;

struct ModifiersAndKeyCase {
    const char* hotkey;
    std::optional<ModifiersAndKey> expected;
};

void PrintTo(const ModifiersAndKeyCase& c, std::ostream* out) {
    *out << c.hotkey;
}

class ChordAsModifiersAndKey : public ::testing::TestWithParam<ModifiersAndKeyCase> {};

TEST_P(ChordAsModifiersAndKey, KeepsTheChordsMeaningOrGivesNothing) {
    const auto chord = parse_hotkey(GetParam().hotkey);
    ASSERT_TRUE(chord);
    EXPECT_EQ(as_modifiers_and_key(*chord), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChordAsModifiersAndKey,
    ::testing::Values(ModifiersAndKeyCase{"f1", ModifiersAndKey{.key = F1}},
                      ModifiersAndKeyCase{"ctrl+alt+q", ModifiersAndKey{.ctrl = true, .alt = true, .key = Q}},
                      ModifiersAndKeyCase{"q+alt+ctrl", ModifiersAndKey{.ctrl = true, .alt = true, .key = Q}},
                      ModifiersAndKeyCase{"shift+windows+num 5",
                                          ModifiersAndKey{.shift = true, .windows = true, .key = Numpad5}},
                      ModifiersAndKeyCase{"ctrl+ctrl+f1+f1", ModifiersAndKey{.ctrl = true, .key = F1}},
                      // Modifiers only: a registration needs a key that is not one.
                      ModifiersAndKeyCase{"ctrl", std::nullopt},
                      ModifiersAndKeyCase{"ctrl+shift", std::nullopt},
                      ModifiersAndKeyCase{"right alt", std::nullopt},
                      // A registration's modifiers have no side: it would also answer to the right Ctrl.
                      ModifiersAndKeyCase{"left ctrl+f1", std::nullopt},
                      ModifiersAndKeyCase{"f1+right shift", std::nullopt},
                      ModifiersAndKeyCase{"ctrl+left shift", std::nullopt},
                      ModifiersAndKeyCase{"a+b", std::nullopt},
                      ModifiersAndKeyCase{"ctrl+a+b", std::nullopt}),
    [](const auto& test_info) {
        std::string name;
        for (const char c : std::string(test_info.param.hotkey)) {
            name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
        }
        return name;
    });

TEST(ChordAsModifiersAndKey, EmptyChordGivesNothing) {
    EXPECT_EQ(as_modifiers_and_key(Chord{}), std::nullopt);
}

}  // namespace
}  // namespace tarvik
