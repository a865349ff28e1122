#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <string>

#include "common/constants.h"
#include "platform/fake/fake_desktop.h"

namespace tarvik::ui {
namespace {

struct InfoCase {
    const char* name;
    SettingsRecord config;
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
                               "Toggle: 5 [PTT READY] | PTT: NULL"}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(MainWindow, StatusTextsAndColours) {
    fake::FakeMainWindow view;
    MainWindowPresenter presenter(view);
    presenter.show_state(true);
    EXPECT_EQ(view.status, "MUTED \xF0\x9F\x94\xB4");
    EXPECT_EQ(view.status_color, colors::RED);
    presenter.show_state(false);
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

}  // namespace
}  // namespace tarvik::ui
