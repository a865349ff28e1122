#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <string>

#include "common/constants.h"
#include "platform/fake/fake_desktop.h"

namespace tarvik::ui {
namespace {

struct InfoCase {
    const char* name;
    // The record holds JSON-like values, so a setting can be absent or have an unexpected type.
    SettingsRecord config;
    // Makes a difference in push-to-talk mode, where it selects [OPEN] over [PTT READY].
    bool manual_open_mic;
    const char* expect;
};

void PrintTo(const InfoCase& c, std::ostream* out) {
    *out << c.name;
}

class InfoLine : public ::testing::TestWithParam<InfoCase> {};

TEST_P(InfoLine, ShowsTheHotkeysInUpperCaseAndTheMode) {
    EXPECT_EQ(info_line(GetParam().config, GetParam().manual_open_mic), GetParam().expect);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InfoLine,
    ::testing::Values(InfoCase{"Defaults",
                               {{"hotkey", "f1"}, {"ptt_hotkey", "v"}, {"ptt_mode", false}},
                               false,
                               "Toggle: F1 | PTT: OFF"},
                      InfoCase{"ToggleModeIgnoresTheLatch",
                               {{"hotkey", "f1"}, {"ptt_mode", false}},
                               true,
                               "Toggle: F1 | PTT: OFF"},
                      InfoCase{"PushToTalkReady",
                               {{"hotkey", "ctrl+m"}, {"ptt_hotkey", "v"}, {"ptt_mode", true}},
                               false,
                               "Toggle: CTRL+M [PTT READY] | PTT: V"},
                      InfoCase{"PushToTalkLatchedOpen",
                               {{"hotkey", "ctrl+m"}, {"ptt_hotkey", "v"}, {"ptt_mode", true}},
                               true,
                               "Toggle: CTRL+M [OPEN] | PTT: V"},
                      InfoCase{"ModeByTruthValue",
                               {{"hotkey", "f1"}, {"ptt_hotkey", ""}, {"ptt_mode", "false"}},
                               false,
                               "Toggle: F1 [PTT READY] | PTT: "},
                      InfoCase{"AccentedLettersInUpperCase",
                               {{"hotkey", "alt+\u00f6"}, {"ptt_mode", 0}},
                               false,
                               "Toggle: ALT+\u00d6 | PTT: OFF"},
                      InfoCase{"ValueThatIsNotTextShownAsItsJson",
                               {{"hotkey", 5}, {"ptt_hotkey", nullptr}, {"ptt_mode", 1}},
                               false,
                               "Toggle: 5 [PTT READY] | PTT: NULL"},
                      InfoCase{"OptionalSettingsAtTheirDefaultsLeaveTheLineAsItWas",
                               {{"hotkey", "f1"},
                                {"ptt_hotkey", "v"},
                                {"ptt_mode", true},
                                {"mute_hotkey", ""},
                                {"unmute_hotkey", 6},
                                {"ptt_release_delay_ms", 0},
                                {"ptt_tap_toggles", "true"}},
                               false,
                               "Toggle: F1 [PTT READY] | PTT: V"},
                      InfoCase{"OptionalHotkeysAfterTheLineInEitherMode",
                               {{"hotkey", "f1"},
                                {"ptt_mode", false},
                                {"ptm_hotkey", "f7"},
                                {"mute_hotkey", "ctrl+f5"},
                                {"unmute_hotkey", "f6"},
                                {"ptt_release_delay_ms", 150},
                                {"ptt_tap_toggles", true}},
                               false,
                               "Toggle: F1 | PTT: OFF | Mute: CTRL+F5 | Unmute: F6 | Push-to-mute: F7"},
                      InfoCase{
                          "DelayAndTapsInPushToTalkMode",
                          {{"hotkey", "f1"},
                           {"ptt_hotkey", "v"},
                           {"ptt_mode", true},
                           {"ptm_hotkey", "f7"},
                           {"ptt_release_delay_ms", 150},
                           {"ptt_tap_toggles", true}},
                          true,
                          "Toggle: F1 [OPEN] | PTT: V | Push-to-mute: F7 | Delay: 150 ms | Tap toggles"}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(MainWindow, InfoTooltipListsEveryHotkeyOnceAnOptionalOneIsSet) {
    fake::FakeMainWindow view;
    MainWindowPresenter presenter(view);
    SettingsRecord config{
        {"hotkey", "f1"}, {"ptt_hotkey", "v"}, {"ptt_mode", false}, {"ptt_release_delay_ms", 0}};
    presenter.update_info(config, false);
    EXPECT_EQ(view.info_tooltip, "") << "no tooltip while the line is what it always was";

    config["unmute_hotkey"] = "f6";
    presenter.update_info(config, false);
    EXPECT_EQ(view.info_tooltip,
              "Toggle: F1\nPush-to-talk: V (off)\nMute: none\nUnmute: F6\nPush-to-mute: none\n"
              "Push-to-talk release delay: none");

    config = {{"hotkey", "f1"},
              {"ptt_hotkey", "v"},
              {"ptt_mode", true},
              {"ptt_release_delay_ms", 2000},
              {"ptt_tap_toggles", true}};
    presenter.update_info(config, false);
    EXPECT_EQ(view.info_tooltip,
              "Toggle: F1\nPush-to-talk: V\nMute: none\nUnmute: none\nPush-to-mute: none\n"
              "Push-to-talk release delay: 2000 ms\nA tap of the push-to-talk key toggles");
}

TEST(MainWindow, StatusTextsAndColours) {
    fake::FakeMainWindow view;
    MainWindowPresenter presenter(view);
    presenter.show_state(MuteState::Muted);
    EXPECT_EQ(view.status, "MUTED \xF0\x9F\x94\xB4");
    EXPECT_EQ(view.status_color, colors::RED);
    presenter.show_state(MuteState::Open);
    EXPECT_EQ(view.status, "UNMUTED \xF0\x9F\x9F\xA2");
    EXPECT_EQ(view.status_color, (Rgb{0, 128, 0}));
}

TEST(MainWindow, Content) {
    const auto content = main_window_content();
    EXPECT_EQ(content.title, "Tarvik");
    EXPECT_EQ(content.initial_status, "Initializing...");
    EXPECT_EQ(content.settings_button, "\xE2\x9A\x99 Settings") << "the gear without a variation selector";
    EXPECT_EQ(content.version_line, "v" + std::string(APP_VERSION));
    EXPECT_EQ(content.info_color, (Rgb{0x88, 0x88, 0x88}));
    EXPECT_EQ(content.version_color, (Rgb{0x77, 0x77, 0x77}));
}

using platform::FallbackReason;
using platform::HotkeyBinding;
using platform::HotkeyFallback;
using platform::HotkeyPath;

struct NoteCase {
    const char* name;
    HotkeyBinding binding;
    bool ptt_mode;
    BindingNote expect;
};

void PrintTo(const NoteCase& c, std::ostream* out) {
    *out << c.name;
}

class BindingNoteText : public ::testing::TestWithParam<NoteCase> {};

TEST_P(BindingNoteText, SaysWhatTheDesktopMadeOfTheHotkeys) {
    const SettingsRecord config{{"hotkey", "f1"}, {"ptt_hotkey", "v"}, {"ptt_mode", GetParam().ptt_mode}};
    EXPECT_EQ(binding_note(GetParam().binding, config), GetParam().expect);
}

const std::string DESKTOP_TOOLTIP =
    "The desktop decides which keys run these shortcuts. Change them in its keyboard shortcut settings.";

INSTANTIATE_TEST_SUITE_P(
    Cases, BindingNoteText,
    ::testing::Values(
        NoteCase{"SystemKeyboardSaysNothing",
                 {HotkeyPath::SystemKeyboard, "F9", "V", {}},
                 true,
                 {{}, colors::INFO_TEXT, {}}},
        NoteCase{"DesktopToggleOnly",
                 {HotkeyPath::DesktopShortcuts, "F9", "", {}},
                 false,
                 {"Toggle: F9 (set by the desktop)", colors::INFO_TEXT, DESKTOP_TOOLTIP}},
        NoteCase{"DesktopBothInPushToTalkMode",
                 {HotkeyPath::DesktopShortcuts, "F9", "Shift+V", {}},
                 true,
                 {"Toggle: F9 | PTT: Shift+V (set by the desktop)", colors::INFO_TEXT, DESKTOP_TOOLTIP}},
        NoteCase{"DesktopBoundNoKeys",
                 {HotkeyPath::DesktopShortcuts, "", "", {}},
                 true,
                 {"Toggle: no key | PTT: no key (set by the desktop)", colors::INFO_TEXT, DESKTOP_TOOLTIP}},
        NoteCase{"FallbackWithItsReasonAsTooltip",
                 {HotkeyPath::X11WindowsOnly, "", "", HotkeyFallback{FallbackReason::NoPortal}},
                 false,
                 {"Hotkeys work only while an X11 window has the focus", colors::ORANGE,
                  "no desktop portal on the session bus"}}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(MainWindow, BindingNoteFollowsTheBindingAndTheMode) {
    fake::FakeMainWindow view;
    MainWindowPresenter presenter(view);
    SettingsRecord config{{"hotkey", "f1"}, {"ptt_hotkey", "v"}, {"ptt_mode", false}};
    presenter.update_info(config, false);
    EXPECT_EQ(view.binding_note.text, "") << "nothing until the desktop answers";
    presenter.show_binding({HotkeyPath::DesktopShortcuts, "F9", "", {}}, config);
    EXPECT_EQ(view.binding_note.text, "Toggle: F9 (set by the desktop)");
    config["ptt_mode"] = true;
    presenter.update_info(config, false);
    EXPECT_EQ(view.binding_note.text, "Toggle: F9 | PTT: no key (set by the desktop)")
        << "the info line's refresh after a save redraws the note in the new mode";
    EXPECT_EQ(view.info, "Toggle: F1 [PTT READY] | PTT: V") << "the info line still shows the stored keys";
}

TEST(MainWindow, ControlWarningHoldsTheNoteLineOverTheBinding) {
    fake::FakeMainWindow view;
    MainWindowPresenter presenter(view);
    const SettingsRecord config{{"hotkey", "f1"}, {"ptt_hotkey", "v"}, {"ptt_mode", false}};
    presenter.show_control_warning(control_unavailable_note("cannot make the pipe (error 5)"));
    const BindingNote shown = view.binding_note;
    EXPECT_NE(shown.text.find("Command-line control unavailable"), std::string::npos) << shown.text;
    EXPECT_EQ(shown.tooltip, "cannot make the pipe (error 5)");
    EXPECT_EQ(shown.color, colors::ORANGE);
    presenter.update_info(config, false);
    presenter.show_binding({HotkeyPath::DesktopShortcuts, "F9", "", {}}, config);
    EXPECT_EQ(view.binding_note, shown) << "neither a refresh nor the desktop's answer wipes it";
}

}  // namespace
}  // namespace tarvik::ui
