#include "mute/hotkey.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <set>
#include <string_view>
#include <vector>

namespace tarvik {
namespace {

struct NormalizeCase {
    const char* text;
    const char* written;  // nullptr: not a hotkey
};

class HotkeyNormalize : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(HotkeyNormalize, ReadsAnySpellingWritesLowerCase) {
    const auto written = normalize_hotkey(GetParam().text);
    if (GetParam().written == nullptr) {
        // The message dereferences written only when the check fails, which is when it holds a
        // value.
        EXPECT_FALSE(written.has_value()) << *written;
    } else {
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(*written, GetParam().written);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HotkeyNormalize,
    ::testing::Values(NormalizeCase{"f1", "f1"}, NormalizeCase{"F1", "f1"}, NormalizeCase{"v", "v"},
                      NormalizeCase{"Ctrl+Shift+M", "ctrl+shift+m"},
                      NormalizeCase{" ctrl + alt + page up ", "ctrl+alt+page up"},
                      NormalizeCase{"control+escape", "ctrl+esc"},
                      NormalizeCase{"windows+f24", "windows+f24"},
                      NormalizeCase{"left ctrl+num plus", "left ctrl+num plus"},
                      NormalizeCase{"shift+;", "shift+;"}, NormalizeCase{"\\", "\\"},
                      NormalizeCase{"", nullptr}, NormalizeCase{"ctrl+", nullptr},
                      NormalizeCase{"+a", nullptr}, NormalizeCase{"f25", nullptr},
                      NormalizeCase{"hyper", nullptr}, NormalizeCase{"ctrl++", nullptr},
                      NormalizeCase{"\xc3\xb6", nullptr}, NormalizeCase{"Mouse Back", "mouse back"},
                      NormalizeCase{"ctrl + mouse forward", "ctrl+mouse forward"},
                      NormalizeCase{"shift+mouse middle+f2", "shift+mouse middle+f2"},
                      NormalizeCase{"MIC MUTE", "mic mute"}, NormalizeCase{"mouse left", nullptr},
                      NormalizeCase{"ctrl+mouse right", nullptr}, NormalizeCase{"mouse", nullptr}));

struct RefusalCase {
    const char* text;
    KeySystem system;
    std::optional<RefusedKey> refused;
};

void PrintTo(const RefusalCase& refusal, std::ostream* out) {
    *out << '"' << refusal.text << (refusal.system == KeySystem::Windows ? "\" on Windows" : "\" on Linux");
}

class HotkeyRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(HotkeyRefusal, SaysWhyAKnownNameCannotBeAHotkey) {
    EXPECT_EQ(refused_key(GetParam().text, GetParam().system), GetParam().refused);
}

constexpr auto LINUX = KeySystem::Linux;
constexpr auto WINDOWS = KeySystem::Windows;
constexpr auto PRIMARY = RefusedKey::PrimaryMouseButton;
constexpr auto ABSENT = RefusedKey::NotOnThisSystem;

INSTANTIATE_TEST_SUITE_P(Table, HotkeyRefusal,
                         ::testing::Values(RefusalCase{"mouse left", LINUX, PRIMARY},
                                           RefusalCase{"Ctrl + Mouse Right", WINDOWS, PRIMARY},
                                           RefusalCase{"mouse back", WINDOWS, std::nullopt},
                                           RefusalCase{"ctrl+mouse middle", LINUX, std::nullopt},
                                           RefusalCase{"mic mute", LINUX, std::nullopt},
                                           RefusalCase{"mic mute", WINDOWS, ABSENT},
                                           RefusalCase{"shift+mic mute", WINDOWS, ABSENT},
                                           // Unknown names are parse_hotkey's to reject, not refusals.
                                           RefusalCase{"hyper+mouse left", LINUX, PRIMARY},
                                           RefusalCase{"hyper", WINDOWS, std::nullopt},
                                           RefusalCase{"", LINUX, std::nullopt}));

TEST(Hotkey, ModifierNamesAcceptEitherSide) {
    const auto chord = parse_hotkey("ctrl+right alt+a");
    ASSERT_TRUE(chord.has_value());
    ASSERT_EQ(chord->size(), 3u);
    // A name without a side yields both keys as alternatives; right alt yields just one.
    EXPECT_EQ((*chord)[0], (KeyAlternatives{PhysicalKey::LeftCtrl, PhysicalKey::RightCtrl}));
    EXPECT_EQ((*chord)[1], (KeyAlternatives{PhysicalKey::RightAlt}));
    EXPECT_EQ((*chord)[2], (KeyAlternatives{PhysicalKey::A}));
}

TEST(Hotkey, EveryKeyNameIsUniqueAndReadsBackAsItself) {
    // A table walked by a loop, not the checks unrolled per key: one function with a few hundred unrolled
    // assertions takes the compiler many minutes in the sanitizer builds.
    struct KeyAndName {
        PhysicalKey key;
        std::string_view name;
    };
    // The rows come from the key list itself, so a key added there is checked without touching
    // this test.
    constexpr KeyAndName ALL_KEYS[] = {
#define TARVIK_KEY_AND_NAME(id, name) {PhysicalKey::id, name},
        TARVIK_PHYSICAL_KEYS(TARVIK_KEY_AND_NAME)
#undef TARVIK_KEY_AND_NAME
    };
    std::set<std::string_view> names;
    for (const auto& [key, name] : ALL_KEYS) {
        EXPECT_TRUE(names.insert(name).second) << "duplicate name " << name;
        // Expects one part with one alternative, so no single key may share a name with an
        // either-side modifier such as ctrl.
        EXPECT_EQ(parse_hotkey(name), (std::vector<KeyAlternatives>{{key}})) << name;
    }
}

}  // namespace
}  // namespace tarvik
