#include "ui/settings_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/fake/fake_desktop.h"

namespace tarvik::ui {
namespace {

// The keys the user presses during a recording, read when the recording thread runs: each pressed in order,
// then all let go. Nothing pressed: the keyboard cannot be read.
class TypedKeys final : public platform::KeyEventSource {
  public:
    explicit TypedKeys(const std::vector<PhysicalKey>& pressed) : pressed_(pressed) {}
    void listen(const std::function<bool(PhysicalKey key, bool is_down)>& on_event) override {
        if (stopped) {
            return;
        }
        if (pressed_.empty()) {
            throw std::runtime_error("no keyboard");
        }
        for (const PhysicalKey key : pressed_) {
            on_event(key, true);
        }
        for (const PhysicalKey key : pressed_) {
            if (on_event(key, false)) {
                return;
            }
        }
    }
    void stop() override { stopped = true; }

    bool stopped = false;

  private:
    const std::vector<PhysicalKey>& pressed_;
};

// The dialog's surroundings: the record, a log of what the dialog did to it, and hand-turned threads and
// posts.
class SettingsDialogTest : public ::testing::Test {
  protected:
    SettingsDialogHost host() {
        return SettingsDialogHost{
            .config = [this]() -> const SettingsRecord& { return config; },
            .store_setting =
                [this](std::string_view key, SettingsRecord value) {
                    steps.push_back("store " + std::string(key));
                    config[std::string(key)] = std::move(value);
                },
            .save_config = [this] { steps.push_back("save_config"); },
            .apply_startup_setting =
                [this] {
                    steps.push_back("apply_startup_setting");
                    return not_registered;
                },
            .show_warning =
                [this](const WindowView& box_owner, const std::string& title, const std::string& text) {
                    EXPECT_EQ(&box_owner, desktop.settings_dialog);
                    warnings.push_back(title + ": " + text);
                },
            .start_background_thread =
                [this](std::function<void()> body) { threads.push_back(std::move(body)); },
            .make_key_event_source =
                [this] {
                    auto source = std::make_shared<TypedKeys>(recorded);
                    sources.push_back(source);
                    return source;
                },
            .post_to_ui = [this](std::chrono::milliseconds,
                                 std::function<void()> action) { posted.push_back(std::move(action)); },
            .hotkey_binding = [this] { return binding; },
        };
    }

    std::unique_ptr<SettingsDialog> open() {
        return std::make_unique<SettingsDialog>(
            host(), [this](const SettingsDialogContent& content, SettingsDialogCommands commands) {
                // The desktop keeps track of the opened view in settings_dialog, which is how the
                // tests reach its entries and commands.
                return desktop.open_settings_dialog(owner, content, std::move(commands));
            });
    }

    // Bodies run before posts because a body may post its result; posted is taken only afterwards,
    // so that result is handled in the same call.
    void run_threads_and_posts() {
        // Taking the list out first means that a body starting another thread appends to a fresh
        // list, not to the one being walked. Such a new entry waits for the next call.
        for (auto& thread : std::exchange(threads, {})) {
            thread();
        }
        for (auto& action : std::exchange(posted, {})) {
            action();
        }
    }

    fake::FakeDesktop desktop;
    fake::FakeMainWindow owner;
    SettingsRecord config = {{"hotkey", "f1"},       {"ptt_hotkey", "v"}, {"play_sounds", false},
                             {"start_minimized", 1}, {"show_osd", true},  {"run_on_startup", "false"},
                             {"ptt_mode", false},    {"extra", "kept"}};
    std::vector<std::string> steps;
    std::vector<std::string> warnings;
    std::optional<std::string> not_registered;
    std::vector<std::function<void()>> threads;
    std::vector<std::function<void()>> posted;
    std::vector<PhysicalKey> recorded;
    std::vector<std::shared_ptr<TypedKeys>> sources;
    platform::HotkeyBinding binding;
};

TEST_F(SettingsDialogTest, ContentInTheDialogsOrder) {
    const auto content = settings_dialog_content(config);
    EXPECT_EQ(content.title, "Settings");
    ASSERT_EQ(content.hotkey_rows.size(), 2u);
    EXPECT_EQ(content.hotkey_rows[0].label, "Toggle Key:");
    EXPECT_EQ(content.hotkey_rows[0].text, "f1");
    EXPECT_EQ(content.hotkey_rows[1].label, "PTT Key:");
    ASSERT_EQ(content.check_boxes.size(), 5u);
    std::vector<std::pair<std::string, bool>> boxes;
    for (const auto& box : content.check_boxes) {
        boxes.emplace_back(box.label, box.checked);
    }
    EXPECT_EQ(boxes, (std::vector<std::pair<std::string, bool>>{{"Enable Push-to-Talk Mode", false},
                                                                {"Play Sounds", false},
                                                                {"Show OSD", true},
                                                                {"Run on Startup", true},
                                                                {"Start Minimized", true}}))
        << "flags by truth value";
    EXPECT_EQ(content.save_button, "Save & Apply");
    // A hotkey that is not text, or is absent as in the next check, gives an empty entry. This
    // differs from info_line, which shows the 5.
    EXPECT_EQ(settings_dialog_content({{"hotkey", 5}}).hotkey_rows[0].text, "");
    EXPECT_EQ(settings_dialog_content(SettingsRecord::object()).hotkey_rows[1].text, "");
}

TEST_F(SettingsDialogTest, TheSecondPageShowsTheOptionalSettings) {
    config["mute_hotkey"] = "f5";
    config["ptt_tap_toggles"] = true;
    config["ptt_release_delay_ms"] = 150;
    const auto content = settings_dialog_content(config);
    EXPECT_EQ(content.more_button, "More\u2026");
    const MorePageContent& more = content.more;
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& row : more.hotkey_rows) {
        rows.emplace_back(row.label, row.text);
    }
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::string>>{
                        {"Mute Key:", "f5"}, {"Unmute Key:", ""}, {"Push-to-Mute:", ""}}));
    EXPECT_EQ(more.delay_text, "150");
    EXPECT_EQ(more.delay_unit, "ms (0\u20132000)");
    EXPECT_TRUE(more.tap_toggles.checked);
    EXPECT_EQ(more.back_button, "Back");
    EXPECT_EQ(content.hotkey_rows.size(), 2u) << "the first page keeps its rows";
    EXPECT_EQ(content.check_boxes.size(), 5u);

    // A value the program would not use shows as the default it uses instead.
    for (const SettingsRecord& wrong : {SettingsRecord(2001), SettingsRecord(-5), SettingsRecord("150"),
                                        SettingsRecord(1.5), SettingsRecord(nullptr)}) {
        config["ptt_release_delay_ms"] = wrong;
        EXPECT_EQ(settings_dialog_content(config).more.delay_text, "0") << wrong.dump();
    }
    EXPECT_EQ(settings_dialog_content(SettingsRecord::object()).more.delay_text, "0");
}

struct WarningCase {
    const char* name;
    const char* toggle;
    const char* ptt;
    bool ptt_mode;
    const char* expect_warning;  // nullptr: the save passes
    // The second page's fields, and the page a refusal turns to.
    const char* ptm = "";
    const char* delay = "0";
    const char* mute = "";
    const char* unmute = "";
    SettingsPage expect_page = SettingsPage::Main;
};

void PrintTo(const WarningCase& c, std::ostream* out) {
    *out << c.name;
}

constexpr const char* PTM_IS_PTT = "Push-to-Mute Hotkey cannot be the PTT Hotkey.";
constexpr const char* BAD_DELAY = "Release Delay must be a whole number of milliseconds from 0 to 2000.";

// Uses WithParamInterface because the fixture already derives from testing::Test, which
// TestWithParam would bring in a second time.
class SaveChecks : public SettingsDialogTest, public ::testing::WithParamInterface<WarningCase> {};

TEST_P(SaveChecks, WarnsAndWritesNothingOrSavesAndCloses) {
    auto dialog = open();
    auto& view = *desktop.settings_dialog;
    const WarningCase& c = GetParam();
    view.entries = {c.toggle, c.ptt, c.mute, c.unmute, c.ptm};
    view.delay = c.delay;
    view.checks[0] = c.ptt_mode;
    view.commands.save();
    EXPECT_EQ(view.page, c.expect_page);
    if (c.expect_warning != nullptr) {
        EXPECT_EQ(warnings, (std::vector<std::string>{std::string("Error: ") + c.expect_warning}));
        EXPECT_TRUE(steps.empty());
        EXPECT_TRUE(dialog->is_open());
        EXPECT_FALSE(view.closed);
    } else {
        EXPECT_TRUE(warnings.empty());
        EXPECT_FALSE(dialog->is_open());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveChecks,
    ::testing::Values(
        WarningCase{"EmptyToggle", "", "v", false, "Toggle Hotkey is required."},
        WarningCase{"BlankToggle", " \t ", "v", false, "Toggle Hotkey is required."},
        WarningCase{"BothEmptyShowsOnlyTheFirst", "", "", true, "Toggle Hotkey is required."},
        WarningCase{"BlankPttInPttMode", "f1", "   ", true,
                    "PTT Hotkey is required when PTT mode is enabled."},
        WarningCase{"EmptyPttOutsidePttMode", "f1", "", false, nullptr},
        WarningCase{"EqualHotkeys", "f1", "f1", true, nullptr},
        WarningCase{"UnknownKeyName", "hyper+q", "v", false, nullptr},
        WarningCase{"SideButtonWithModifier", "Ctrl+Mouse Back", "mouse forward", true, nullptr},
        WarningCase{"LeftButtonToggle", " Mouse Left ", "v", false,
                    "The left and right mouse buttons cannot be hotkeys."},
        // Refused also where push-to-talk mode is off: the key would be stored.
        WarningCase{"RightButtonPtt", "f1", "ctrl+mouse right", false,
                    "The left and right mouse buttons cannot be hotkeys."},
        WarningCase{"RightButtonMuteKey", "f1", "v", false,
                    "The left and right mouse buttons cannot be hotkeys.", "", "0", "mouse right", "",
                    SettingsPage::More},
        WarningCase{"MicMuteKey", "mic mute", "v", false,
                    THIS_KEY_SYSTEM == KeySystem::Windows
                        ? "The microphone-mute key is not available on Windows."
                        : nullptr},
        WarningCase{"PushToMuteIsThePttKey", "f1", "v", true, PTM_IS_PTT, " V ", "0", "", "",
                    SettingsPage::More},
        WarningCase{"PushToMuteIsThePttKeyWrittenOtherwise", "f1", "ctrl+v", false, PTM_IS_PTT, "Ctrl + V",
                    "0", "", "", SettingsPage::More},
        WarningCase{"PushToMuteBesideThePttKey", "f1", "v", true, nullptr, "ctrl+v", "2000"},
        WarningCase{"DelayNotANumber", "f1", "v", false, BAD_DELAY, "", "ten", "", "", SettingsPage::More},
        WarningCase{"DelayEmpty", "f1", "v", false, BAD_DELAY, "", " ", "", "", SettingsPage::More},
        WarningCase{"DelayNegative", "f1", "v", false, BAD_DELAY, "", "-1", "", "", SettingsPage::More},
        WarningCase{"DelayAFraction", "f1", "v", false, BAD_DELAY, "", "12.5", "", "", SettingsPage::More},
        WarningCase{"DelayAboveTheRange", "f1", "v", false, BAD_DELAY, "", "2001", "", "",
                    SettingsPage::More},
        WarningCase{"DelayFarAboveTheRange", "f1", "v", false, BAD_DELAY, "", "99999999999", "", "",
                    SettingsPage::More},
        WarningCase{"DelayWithSpacesAround", "f1", "v", false, nullptr, "", " 150 "},
        WarningCase{"TheFirstPageIsCheckedFirst", "", "v", false, "Toggle Hotkey is required.", "v", "ten"},
        WarningCase{"MuteIsUnmute", "f1", "v", false, "Mute Hotkey and Unmute Hotkey cannot be the same.", "",
                    "0", "F5", "f5", SettingsPage::More},
        WarningCase{"MuteBesideTheToggleKey", "f1", "v", false, nullptr, "", "0", "f1", "f6"}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST_F(SettingsDialogTest, SaveStoresInOrderThenWritesTheFileThenRegistersThenCloses) {
    auto dialog = open();
    auto& view = *desktop.settings_dialog;
    view.entries[0] = "  CTRL+Shift+M ";
    view.entries[1] = " V ";
    view.checks = {true, true, false, true, false, false};
    view.commands.save();
    EXPECT_EQ(steps,
              (std::vector<std::string>{"store hotkey", "store ptt_hotkey", "store ptt_mode",
                                        "store play_sounds", "store show_osd", "store run_on_startup",
                                        "store start_minimized", "save_config", "apply_startup_setting"}));
    EXPECT_EQ(config["hotkey"], "ctrl+shift+m");
    EXPECT_EQ(config["ptt_hotkey"], "v");
    EXPECT_EQ(config["start_minimized"], false) << "stored as a boolean";
    EXPECT_EQ(config.dump(),
              R"({"hotkey":"ctrl+shift+m","ptt_hotkey":"v","play_sounds":true,)"
              R"("start_minimized":false,"show_osd":false,"run_on_startup":true,"ptt_mode":true,)"
              R"("extra":"kept"})")
        << "keys keep their places; others are left alone";
    EXPECT_EQ(view.entries[0], "  CTRL+Shift+M ") << "the entry itself is not rewritten";
    EXPECT_TRUE(view.closed);
    EXPECT_TRUE(warnings.empty());
}

struct OptionalCase {
    const char* name;
    SettingsRecord before;             // the optional keys the record holds when the dialog opens
    std::vector<std::string> entries;  // the second page's rows
    const char* delay;
    bool tap_toggles;
    std::vector<std::string> stored;  // the optional keys stored, in order
    SettingsRecord after;             // their values in the record
};

void PrintTo(const OptionalCase& c, std::ostream* out) {
    *out << c.name;
}

class OptionalSettings : public SettingsDialogTest, public ::testing::WithParamInterface<OptionalCase> {};

TEST_P(OptionalSettings, JoinTheRecordOnlyOnceTheyDifferFromTheirDefaults) {
    const OptionalCase& c = GetParam();
    config.update(c.before);
    auto dialog = open();
    auto& view = *desktop.settings_dialog;
    for (std::size_t at = 0; at < c.entries.size(); ++at) {
        view.entries[2 + at] = c.entries[at];
    }
    view.delay = c.delay;
    view.checks[5] = c.tap_toggles;
    view.commands.save();
    ASSERT_TRUE(view.closed) << ::testing::PrintToString(warnings);
    const std::vector<std::string> optional_keys{"mute_hotkey", "unmute_hotkey", "ptm_hotkey",
                                                 "ptt_release_delay_ms", "ptt_tap_toggles"};
    std::vector<std::string> stored;
    for (const auto& step : steps) {
        if (std::ranges::find(optional_keys, step.substr(step.find(' ') + 1)) != optional_keys.end()) {
            stored.push_back(step.substr(6));
        }
    }
    EXPECT_EQ(stored, c.stored);
    EXPECT_EQ(steps.at(steps.size() - 2), "save_config") << "stored before the file is written";
    for (const auto& key : optional_keys) {
        EXPECT_EQ(config.contains(key), c.after.contains(key)) << key;
        if (c.after.contains(key)) {
            EXPECT_EQ(config.at(key), c.after.at(key)) << key;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OptionalSettings,
    ::testing::Values(OptionalCase{"NeverSetNeverStored",
                                   SettingsRecord::object(),
                                   {"", " ", ""},
                                   "0",
                                   false,
                                   {},
                                   SettingsRecord::object()},
                      OptionalCase{"SetOnesStoredInTheirForm",
                                   SettingsRecord::object(),
                                   {" F5 ", "", "Ctrl+Space"},
                                   " 250",
                                   true,
                                   {"mute_hotkey", "ptm_hotkey", "ptt_release_delay_ms", "ptt_tap_toggles"},
                                   {{"mute_hotkey", "f5"},
                                    {"ptm_hotkey", "ctrl+space"},
                                    {"ptt_release_delay_ms", 250},
                                    {"ptt_tap_toggles", true}}},
                      OptionalCase{
                          "StoredOnesFollowBackToTheDefault",
                          {{"unmute_hotkey", "f6"}, {"ptt_release_delay_ms", 100}, {"ptt_tap_toggles", true}},
                          {"", "", ""},
                          "0",
                          false,
                          {"unmute_hotkey", "ptt_release_delay_ms", "ptt_tap_toggles"},
                          {{"unmute_hotkey", ""}, {"ptt_release_delay_ms", 0}, {"ptt_tap_toggles", false}}},
                      OptionalCase{"AWrongStoredDelayIsReplaced",
                                   {{"ptt_release_delay_ms", "fast"}},
                                   {"", "", ""},
                                   "0",
                                   false,
                                   {"ptt_release_delay_ms"},
                                   {{"ptt_release_delay_ms", 0}}}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST_F(SettingsDialogTest, TheSecondPagesRowsRecordAsTheFirstPagesDo) {
    auto dialog = open();
    auto& view = *desktop.settings_dialog;
    view.commands.record(4);
    EXPECT_EQ(view.record_buttons[4], (std::pair<std::string, bool>{"...", false}));
    recorded = {PhysicalKey::LeftShift, PhysicalKey::F7};
    run_threads_and_posts();
    EXPECT_EQ(view.entries[4], "shift+f7");
    EXPECT_EQ(view.record_buttons[4], (std::pair<std::string, bool>{"Record", true}));
    view.commands.save();
    EXPECT_EQ(config["ptm_hotkey"], "shift+f7");
}

TEST_F(SettingsDialogTest, AProgramNotSetToRunOnStartupSaysWhyAndStillCloses) {
    not_registered = "Tarvik was not set to run on startup: other users may change its program file /x.";
    auto dialog = open();
    desktop.settings_dialog->commands.save();
    EXPECT_EQ(warnings, std::vector<std::string>{"Run on Startup: " + *not_registered});
    EXPECT_TRUE(desktop.settings_dialog->closed);
}

TEST_F(SettingsDialogTest, RecordingFillsTheEntryAndReturnsTheButtonToIdle) {
    auto dialog = open();
    auto& view = *desktop.settings_dialog;
    view.commands.record(1);
    EXPECT_EQ(view.record_buttons[1], (std::pair<std::string, bool>{"...", false}));
    EXPECT_EQ(view.record_buttons[0], (std::pair<std::string, bool>{"Record", true}))
        << "rows are independent";
    recorded = {PhysicalKey::LeftCtrl, PhysicalKey::M};
    run_threads_and_posts();
    EXPECT_EQ(view.entries[1], "ctrl+m");
    EXPECT_EQ(view.record_buttons[1], (std::pair<std::string, bool>{"Record", true}));
}

TEST_F(SettingsDialogTest, SaveStopsARecordingAndALaterOneWorks) {
    recorded = {PhysicalKey::F9};
    auto dialog = open();
    desktop.settings_dialog->commands.record(1);
    desktop.settings_dialog->commands.save();
    ASSERT_TRUE(desktop.settings_dialog->closed);
    EXPECT_TRUE(sources.at(0)->stopped);
    run_threads_and_posts();
    EXPECT_EQ(config["ptt_hotkey"], "v") << "the entry's text at the save, not the recording's";

    auto next = open();
    desktop.settings_dialog->commands.record(1);
    run_threads_and_posts();
    EXPECT_FALSE(sources.at(1)->stopped);
    EXPECT_EQ(desktop.settings_dialog->entries[1], "f9");
}

TEST_F(SettingsDialogTest, FailedRecordingKeepsTheEntryAndReturnsTheButtonToIdle) {
    auto dialog = open();
    auto& view = *desktop.settings_dialog;
    view.commands.record(0);
    // The exception from the wait must be handled inside the body; on a real thread one that
    // escaped would call std::terminate.
    run_threads_and_posts();  // nothing recorded: the wait fails
    EXPECT_EQ(view.entries[0], "f1");
    EXPECT_EQ(view.record_buttons[0], (std::pair<std::string, bool>{"Record", true}));
    EXPECT_TRUE(warnings.empty()) << "no message";
}

TEST_F(SettingsDialogTest, ClosingStopsItsRecordingsAndTheirResultsNeverReachANewDialog) {
    auto first = open();
    desktop.settings_dialog->commands.record(0);
    desktop.settings_dialog->commands.close_requested();
    EXPECT_TRUE(desktop.settings_dialog->closed);
    EXPECT_FALSE(first->is_open());
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_TRUE(sources[0]->stopped) << "the recording lets the keyboard go with its dialog";
    auto pending_threads = std::exchange(threads, {});
    for (auto& action : std::exchange(posted, {})) {
        action();  // releases the first view
    }

    auto second = open();
    recorded = {PhysicalKey::F9};
    for (auto& thread : pending_threads) {
        thread();
    }
    for (auto& action : std::exchange(posted, {})) {
        action();
    }
    EXPECT_EQ(desktop.settings_dialog->entries[0], "f1");
    EXPECT_TRUE(steps.empty()) << "closing drops every edit";
}

using platform::FallbackReason;
using platform::HotkeyBinding;
using platform::HotkeyFallback;
using platform::HotkeyPath;

TEST(HotkeyNote, NamesTheDesktopsKeyOnlyOnItsShortcutsAndOnlyForBoundKeys) {
    const SettingsRecord toggle_mode{{"ptt_mode", false}};
    const SettingsRecord ptt_mode{{"ptt_mode", true}};
    const HotkeyBinding bound{HotkeyPath::DesktopShortcuts, "F9", "Ctrl+B", {}};
    EXPECT_EQ(hotkey_note(bound, 0, ptt_mode), "Bound by the desktop: F9");
    EXPECT_EQ(hotkey_note(bound, 1, ptt_mode), "Bound by the desktop: Ctrl+B");
    EXPECT_EQ(hotkey_note(bound, 1, toggle_mode), "") << "no push-to-talk key is bound outside its mode";
    const HotkeyBinding unbound{HotkeyPath::DesktopShortcuts, "", "", {}};
    EXPECT_EQ(hotkey_note(unbound, 0, toggle_mode), "Bound by the desktop: no key yet");
    EXPECT_EQ(hotkey_note(unbound, 1, ptt_mode), "Bound by the desktop: no key yet");
    for (const auto path : {HotkeyPath::SystemKeyboard, HotkeyPath::X11WindowsOnly}) {
        EXPECT_EQ(hotkey_note({path, "F9", "V", HotkeyFallback{FallbackReason::NoPortal}}, 0, ptt_mode), "");
    }

    // The second page's rows, each once its hotkey is stored.
    HotkeyBinding optional = bound;
    optional.mute_trigger = "F5";
    optional.ptm_trigger = "Pause";
    const SettingsRecord some_set{{"mute_hotkey", "f5"}, {"unmute_hotkey", ""}, {"ptm_hotkey", "pause"}};
    EXPECT_EQ(hotkey_note(optional, 2, some_set), "Bound by the desktop: F5");
    EXPECT_EQ(hotkey_note(optional, 3, some_set), "") << "an empty hotkey is not bound";
    EXPECT_EQ(hotkey_note(optional, 4, some_set), "Bound by the desktop: Pause");
    EXPECT_EQ(hotkey_note(bound, 2, some_set), "Bound by the desktop: no key yet");
}

TEST(MouseButtonWarning, NamesTheMouseButtonsTheDesktopCannotBind) {
    const auto on_desktop = [](std::vector<std::string_view> entries) {
        return mouse_button_warning(HotkeyPath::DesktopShortcuts, entries);
    };
    EXPECT_EQ(on_desktop({"f1", "ctrl+m"}), "");
    EXPECT_EQ(
        on_desktop({"f1", " Ctrl + Mouse Back "}),
        "The desktop's shortcuts take keys only: CTRL+MOUSE BACK cannot be bound there. Choose a key, or "
        "bind one to the shortcut in the desktop's settings.");
    EXPECT_NE(on_desktop({"mouse middle", "", "mouse forward"}).find("MOUSE MIDDLE and MOUSE FORWARD cannot"),
              std::string::npos);
    EXPECT_EQ(mouse_button_warning(HotkeyPath::SystemKeyboard, {"mouse back"}), "") << "read as keys are";
    EXPECT_EQ(mouse_button_warning(HotkeyPath::X11WindowsOnly, {"mouse back"}), "");
}

TEST_F(SettingsDialogTest, TheSecondPagesWarningFollowsItsEntries) {
    binding = {HotkeyPath::DesktopShortcuts, "F1", "", {}};
    config["ptm_hotkey"] = "mouse back";
    auto dialog = open();
    auto& view = *desktop.settings_dialog;
    EXPECT_NE(view.more_warning.find("MOUSE BACK cannot be bound"), std::string::npos) << view.more_warning;
    EXPECT_EQ(view.typing_warning, "") << "the first page's keys are fine";
    view.entries[4] = "f8";
    view.entries[2] = "m";
    view.commands.edited();
    EXPECT_EQ(view.more_warning.rfind("While Tarvik runs, the desktop takes M away", 0), 0u)
        << view.more_warning;
    view.entries[0] = "mouse middle";
    view.commands.edited();
    EXPECT_NE(view.typing_warning.find("MOUSE MIDDLE cannot be bound"), std::string::npos)
        << view.typing_warning;
}

struct TypingCase {
    const char* name;
    HotkeyPath path;
    const char* toggle;
    const char* ptt;
    bool ptt_mode_ticked;
    const char* names;  // the keys the warning names; nullptr: no warning
};

void PrintTo(const TypingCase& c, std::ostream* out) {
    *out << c.name;
}

class TypingWarning : public ::testing::TestWithParam<TypingCase> {};

TEST_P(TypingWarning, NamesTheBoundKeysThatType) {
    const auto& c = GetParam();
    const std::string warning = typing_warning(c.path, c.toggle, c.ptt, c.ptt_mode_ticked);
    if (c.names == nullptr) {
        EXPECT_EQ(warning, "");
        return;
    }
    EXPECT_EQ(warning.rfind(std::string("While Tarvik runs, the desktop takes ") + c.names + " away from", 0),
              0u)
        << warning;
    EXPECT_NE(warning.find("F13\u2013F24, Pause or Scroll Lock"), std::string::npos) << warning;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TypingWarning,
    ::testing::Values(
        TypingCase{"DefaultPushToTalkKey", HotkeyPath::DesktopShortcuts, "f1", "v", true, "V"},
        TypingCase{"WrittenAsTypedInUpperCase", HotkeyPath::DesktopShortcuts, "f1", " Shift + v ", true,
                   "SHIFT+V"},
        TypingCase{"SpaceAndEnterType", HotkeyPath::DesktopShortcuts, "f1", "space", true, "SPACE"},
        TypingCase{"KeypadDigitTypes", HotkeyPath::DesktopShortcuts, "f1", "num 5", true, "NUM 5"},
        TypingCase{"PunctuationTypes", HotkeyPath::DesktopShortcuts, "f1", ";", true, ";"},
        TypingCase{"OutsidePushToTalkModeTheKeyIsNotBound", HotkeyPath::DesktopShortcuts, "f1", "v", false,
                   nullptr},
        TypingCase{"FunctionKey", HotkeyPath::DesktopShortcuts, "f1", "f13", true, nullptr},
        TypingCase{"PauseAndScrollLock", HotkeyPath::DesktopShortcuts, "pause", "scroll lock", true, nullptr},
        TypingCase{"CtrlMakesACommand", HotkeyPath::DesktopShortcuts, "f1", "ctrl+v", true, nullptr},
        TypingCase{"AltMakesACommand", HotkeyPath::DesktopShortcuts, "f1", "alt+v", true, nullptr},
        TypingCase{"AltGrStillTypes", HotkeyPath::DesktopShortcuts, "f1", "right alt+e", true, "RIGHT ALT+E"},
        TypingCase{"UnknownKeyIsNoCase", HotkeyPath::DesktopShortcuts, "f1", "hyper+v", true, nullptr},
        TypingCase{"ATypingToggleKeyIsBoundInEitherMode", HotkeyPath::DesktopShortcuts, "m", "v", false, "M"},
        TypingCase{"BothNamed", HotkeyPath::DesktopShortcuts, "m", "v", true, "M and V"},
        TypingCase{"TheSameKeyNamedOnce", HotkeyPath::DesktopShortcuts, "v", "V", true, "V"},
        TypingCase{"TheProgramReadsTheKeyboardItself", HotkeyPath::SystemKeyboard, "m", "v", true, nullptr},
        TypingCase{"TheKeysStillReachApplicationsOnTheFallback", HotkeyPath::X11WindowsOnly, "m", "v", true,
                   nullptr}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST_F(SettingsDialogTest, OpensWithTheDesktopsBindingAndFollowsItWhileOpen) {
    config["ptt_mode"] = true;
    binding = {HotkeyPath::DesktopShortcuts, "F9", "", {}};
    auto dialog = open();
    auto& view = *desktop.settings_dialog;
    EXPECT_EQ(view.notes, (std::vector<std::string>{"Bound by the desktop: F9",
                                                    "Bound by the desktop: no key yet", "", "", ""}));
    EXPECT_NE(view.typing_warning, "") << "the stored push-to-talk key v types";

    dialog->show_binding({HotkeyPath::DesktopShortcuts, "F10", "Shift+B", {}});
    EXPECT_EQ(view.notes, (std::vector<std::string>{"Bound by the desktop: F10",
                                                    "Bound by the desktop: Shift+B", "", "", ""}));

    dialog->show_binding({HotkeyPath::X11WindowsOnly, "", "", HotkeyFallback{FallbackReason::PortalGone}});
    EXPECT_EQ(view.notes, (std::vector<std::string>(5, "")));
    EXPECT_EQ(view.typing_warning, "") << "the fallback takes no key from applications";
}

TEST_F(SettingsDialogTest, TypingWarningFollowsTheEntriesAndTheModeAsTheyAreEdited) {
    binding = {HotkeyPath::DesktopShortcuts, "F1", "", {}};
    auto dialog = open();
    auto& view = *desktop.settings_dialog;
    EXPECT_EQ(view.typing_warning, "") << "push-to-talk mode is off";
    view.checks[0] = true;
    view.commands.edited();
    EXPECT_NE(view.typing_warning.find("takes V away"), std::string::npos) << view.typing_warning;
    view.entries[1] = "f13";
    view.commands.edited();
    EXPECT_EQ(view.typing_warning, "");
    view.entries[1] = "b";
    view.commands.edited();
    EXPECT_NE(view.typing_warning.find("takes B away"), std::string::npos);

    // A recorded key counts as an edit too, once the view reports it.
    view.commands.record(1);
    recorded = {PhysicalKey::LeftCtrl, PhysicalKey::B};
    run_threads_and_posts();
    view.commands.edited();
    EXPECT_EQ(view.typing_warning, "");
}

TEST_F(SettingsDialogTest, NoNotesAndNoWarningWhereTheProgramReadsTheKeyboard) {
    config["ptt_mode"] = true;
    auto dialog = open();
    auto& view = *desktop.settings_dialog;
    EXPECT_EQ(view.notes, (std::vector<std::string>(5, "")));
    view.commands.edited();
    EXPECT_EQ(view.typing_warning, "");
}

TEST_F(SettingsDialogTest, BindingAfterTheDialogClosedChangesNothing) {
    auto dialog = open();
    auto& view = *desktop.settings_dialog;
    view.commands.close_requested();
    dialog->show_binding({HotkeyPath::DesktopShortcuts, "F9", "", {}});
    EXPECT_EQ(view.notes, (std::vector<std::string>(5, "")));
}

}  // namespace
}  // namespace tarvik::ui
