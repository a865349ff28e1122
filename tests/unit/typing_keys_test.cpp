#include "mute/typing_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string_view>

namespace tarvik {
namespace {

TEST(TypingKeys, EveryKeyOfTheTableSortedByWhetherItTypes) {
    // The runs the test relies on end where the table's order changes: a key added in between lands here.
    constexpr std::string_view TYPING[] = {
        "a",     "m",     "z",        "0",     "9",     "space", "enter",     "tab", "num 0",
        "num 9", "num *", "num plus", "num -", "num .", "num /", "num enter", "-",   "=",
        "[",     "]",     "\\",       ";",     "'",     ",",     ".",         "/",   "`"};
    constexpr std::string_view NOT_TYPING[] = {
        "left ctrl",    "right shift", "left alt",  "right windows", "f1",     "f12",   "f13",
        "f24",          "esc",         "backspace", "delete",        "insert", "home",  "end",
        "page up",      "page down",   "up",        "down",          "left",   "right", "caps lock",
        "print screen", "pause",       "num lock",  "scroll lock"};
    std::size_t named = 0;
    for (std::size_t i = 0; i < PHYSICAL_KEY_COUNT; ++i) {
        const auto key = static_cast<PhysicalKey>(i);
        const auto name = key_name(key);
        const bool listed_typing = std::find(std::begin(TYPING), std::end(TYPING), name) != std::end(TYPING);
        const bool listed_not =
            std::find(std::begin(NOT_TYPING), std::end(NOT_TYPING), name) != std::end(NOT_TYPING);
        if (listed_typing || listed_not) {
            ++named;
            EXPECT_EQ(is_typing_key(key), listed_typing) << name;
        }
    }
    EXPECT_EQ(named, std::size(TYPING) + std::size(NOT_TYPING)) << "every listed name is a key of the table";
}

struct HotkeyCase {
    const char* hotkey;
    bool types;
};

class HotkeyTypesText : public ::testing::TestWithParam<HotkeyCase> {};

TEST_P(HotkeyTypesText, ByItsKeysAndModifiers) {
    EXPECT_EQ(hotkey_types_text(GetParam().hotkey), GetParam().types) << GetParam().hotkey;
}

INSTANTIATE_TEST_SUITE_P(Table, HotkeyTypesText,
                         ::testing::Values(HotkeyCase{"v", true}, HotkeyCase{"V", true},
                                           HotkeyCase{"shift+v", true}, HotkeyCase{"right alt+e", true},
                                           HotkeyCase{"a+b", true}, HotkeyCase{"shift+f1", false},
                                           HotkeyCase{"ctrl+v", false}, HotkeyCase{"right ctrl+v", false},
                                           HotkeyCase{"alt+v", false}, HotkeyCase{"left alt+v", false},
                                           HotkeyCase{"windows+v", false}, HotkeyCase{"ctrl+shift+m", false},
                                           HotkeyCase{"f13", false}, HotkeyCase{"pause", false},
                                           HotkeyCase{"shift", false}, HotkeyCase{"", false},
                                           HotkeyCase{"hyper+v", false}));

}  // namespace
}  // namespace tarvik
