#include "app/dev_erer_app.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/constants.h"
#include "platform/fake/fake_capture_endpoints.h"
#include "platform/fake/fake_desktop.h"
#include "platform/fake/fake_facilities.h"
#include "platform/fake/fake_files.h"
#include "platform/fake/fake_global_shortcuts.h"
#include "platform/fake/fake_http_client.h"
#include "platform/fake/fake_installer_launcher.h"
#include "platform/fake/fake_instance_control.h"
#include "platform/fake/fake_local_clock.h"
#include "platform/fake/fake_loop_events.h"
#include "platform/fake/fake_notice_marks.h"
#include "platform/fake/fake_process_control.h"
#include "platform/fake/fake_text_codec.h"

namespace tarvik {
namespace {

using Ended = fake::FakeProcessControl::Ended;

// The whole application over fakes: the control loop's thread is queued, not run, unless a test runs it.
class DevErerAppTest : public ::testing::Test {
  protected:
    DevErerAppTest() {
        auto guard = std::make_unique<fake::FakeInstanceGuard>();
        guard_ = guard.get();
        platform_.instance_guard = std::move(guard);
        auto desktop = std::make_unique<fake::FakeDesktop>();
        desktop_ = desktop.get();
        platform_.desktop = std::move(desktop);
        // The loop's thread runs only in the tests that start it; there it may spin, yielding.
        platform_.make_loop_devices = [this] {
            auto events = std::make_unique<fake::FakeLoopEvents>();
            events->on_idle = [] { std::this_thread::yield(); };
            loop_wake_up_ = events->wake;
            return platform::LoopDevices{
                std::make_unique<fake::FakeCaptureEndpoints>(), std::move(events), {}};
        };
        platform_.make_key_event_source = [] {
            return std::make_unique<fake::FakeKeyEventSource>(
                std::vector<std::pair<PhysicalKey, bool>>{{PhysicalKey::F7, true}, {PhysicalKey::F7, false}});
        };
        auto beeper = std::make_unique<fake::FakeBeeper>();
        beeper_ = beeper.get();
        platform_.beeper = std::move(beeper);
        auto run_at_login = std::make_unique<fake::FakeRunAtLogin>();
        run_at_login_ = run_at_login.get();
        platform_.run_at_login = std::move(run_at_login);
        platform_.make_http_client = [this] { return std::make_unique<fake::FakeHttpClient>(http_server_); };
        platform_.installer_launcher =
            std::make_unique<fake::FakeInstallerLauncher>(std::filesystem::temp_directory_path());
    }

    // Seeds the settings file. Tests call it before start(), so that the settings are in place
    // when the app is constructed.
    void write_settings(const std::string& json) { files_->contents[config_file_] = json; }

    // The control loop's thread is kept apart, for the one test that runs it.
    std::unique_ptr<DevErerApp> start() {
        auto app = std::make_unique<DevErerApp>(platform_, crash_log_, process_, config_file_);
        // EXPECT is needed because ASSERT cannot return from a function with a result. If no
        // thread was queued, at(0) below throws and ends the test.
        EXPECT_EQ(process_.threads.size(), 1u) << "the control loop's thread";
        loop_thread_ = std::move(process_.threads.at(0));
        // Drops the moved-from slot, so that later thread counts start at zero and run_threads()
        // does not meet an empty function.
        process_.threads.clear();
        return app;
    }

    // Runs what the UI thread has been posted; delayed actions wait for their timers.
    void turn_ui_loop() { desktop_->loop.run_posted(); }

    // The crash log below keeps references to the files, the text codec and the clock, so they are made
    // before it, not in the constructor's body.
    static platform::Platform platform_basics() {
        platform::Platform basics;
        basics.files = std::make_unique<fake::FakeFiles>();
        basics.text_codec = std::make_unique<fake::FakeTextCodec>();
        basics.clock = std::make_unique<fake::FakeLocalClock>();
        return basics;
    }

    platform::Platform platform_ = platform_basics();
    fake::FakeFiles* files_ = static_cast<fake::FakeFiles*>(platform_.files.get());
    fake::FakeInstanceGuard* guard_;
    fake::FakeDesktop* desktop_;
    fake::FakeBeeper* beeper_;
    fake::FakeRunAtLogin* run_at_login_;
    fake::FakeProcessControl process_;
    fake::FakeHttpServer http_server_;
    std::function<void()> loop_thread_;
    // Set on the loop's thread when it makes its devices.
    std::shared_ptr<fake::FakeLoopWakeUp> loop_wake_up_;
    CrashLog crash_log_{*platform_.files, *platform_.text_codec, *platform_.clock, [](std::string_view) {}};
    std::filesystem::path config_file_ = "/home/test/.deverer_config.json";
};

TEST_F(DevErerAppTest, SecondInstanceShowsItsBoxAndEndsWithOneBeforeTouchingAnything) {
    guard_->result = platform::InstanceClaim::AlreadyRunning;
    write_settings(R"({"run_on_startup": true})");
    // The running one's answer does not matter: the box and the exit follow whatever it is.
    struct SentVerb {
        platform::ControlVerb verb;
        std::size_t boxes_shown;
    };
    struct Client final : platform::InstanceControlClient {
        Client(std::vector<SentVerb>& sent, const fake::FakeDesktop& desktop)
            : sent_(sent), desktop_(desktop) {}
        platform::ControlReply send(platform::ControlVerb verb) override {
            sent_.push_back({verb, desktop_.boxes.shown.size()});
            throw std::runtime_error("the pipe broke");
        }
        std::vector<SentVerb>& sent_;
        const fake::FakeDesktop& desktop_;
    };
    std::vector<SentVerb> sent;
    platform_.make_instance_control_client = [&] { return std::make_unique<Client>(sent, *desktop_); };
    try {
        start();
        FAIL() << "a second instance must end";
    } catch (const Ended& ended) {
        EXPECT_EQ(ended.exit_code, 1);
    }
    ASSERT_EQ(desktop_->boxes.shown.size(), 1u);
    EXPECT_EQ(desktop_->boxes.shown[0].kind, platform::BoxKind::Error);
    EXPECT_EQ(desktop_->boxes.shown[0].owner, nullptr);
    EXPECT_EQ(desktop_->boxes.shown[0].title, "Error");
    EXPECT_EQ(desktop_->boxes.shown[0].text, "Tarvik is already running!");
    EXPECT_TRUE(run_at_login_->calls.empty()) << "the Run entry is left alone";
    EXPECT_EQ(desktop_->main_window, nullptr);
    EXPECT_EQ(desktop_->tray, nullptr);
    ASSERT_EQ(sent.size(), 1u) << "the running one is asked to show its window";
    EXPECT_EQ(sent[0].verb, platform::ControlVerb::ShowWindow);
    EXPECT_EQ(sent[0].boxes_shown, 0u) << "before the box, which waits for the user";
}

TEST_F(DevErerAppTest, StartBuildsTheWindowAndTrayThenStartsTheLoopAndShowsTheWindow) {
    const auto app = start();
    // No settings file exists here and run on startup is off, so starting removes the login entry.
    EXPECT_EQ(run_at_login_->calls, (std::vector<std::string>{"unregister Tarvik"}));
    ASSERT_NE(desktop_->main_window, nullptr);
    EXPECT_EQ(desktop_->main_window->content.title, "Tarvik");
    EXPECT_TRUE(desktop_->main_window->visible);
    ASSERT_NE(desktop_->tray, nullptr);
    // The icon is judged by its centre pixel, which is gray until a first status has been
    // reported.
    EXPECT_EQ(desktop_->tray->content.image.pixel(32, 32), ui::colors::GRAY);
    EXPECT_TRUE(loop_thread_);
}

TEST_F(DevErerAppTest, StartMinimizedNeverShowsTheWindowAndShowBringsItUp) {
    write_settings(R"({"start_minimized": "no"})");  // text counts as on
    const auto app = start();
    EXPECT_FALSE(desktop_->main_window->visible);
    EXPECT_EQ(desktop_->main_window->raises, 0);
    desktop_->tray->content.menu[0].action();  // "Show", as the tray's thread would
    EXPECT_FALSE(desktop_->main_window->visible) << "window work waits for the UI thread";
    turn_ui_loop();
    EXPECT_TRUE(desktop_->main_window->visible);
}

// Without a tray, a window hidden at start or on close could never come back: it shows, says why once, and
// its close control minimises it. A tray that shows up later takes the window again.
TEST_F(DevErerAppTest, WithoutATrayStartMinimizedShowsTheWindowWithTheReasonAndCloseMinimizes) {
    desktop_->system_tray = false;
    write_settings(R"({"start_minimized": true})");
    const auto app = start();
    EXPECT_TRUE(desktop_->main_window->visible);
    EXPECT_TRUE(desktop_->boxes.shown.empty()) << "the box waits for the UI loop, after the window";
    turn_ui_loop();
    ASSERT_EQ(desktop_->boxes.shown.size(), 1u);
    EXPECT_EQ(desktop_->boxes.shown[0].kind, platform::BoxKind::Information);
    EXPECT_EQ(desktop_->boxes.shown[0].owner, desktop_->main_window);
    EXPECT_EQ(desktop_->boxes.shown[0].text.rfind("No system tray is available: ", 0), 0u);

    desktop_->main_window->commands.close_requested();
    EXPECT_TRUE(desktop_->main_window->visible);
    EXPECT_TRUE(desktop_->main_window->minimized);

    desktop_->system_tray = true;
    desktop_->main_window->commands.close_requested();
    EXPECT_FALSE(desktop_->main_window->visible);
}

TEST_F(DevErerAppTest, WithoutATrayAndStartMinimizedOffNoBoxShows) {
    desktop_->system_tray = false;
    const auto app = start();
    turn_ui_loop();
    EXPECT_TRUE(desktop_->main_window->visible);
    EXPECT_TRUE(desktop_->boxes.shown.empty());
}

// The tray icon goes before the process ends, on every way out: the fake ends by throwing, after the step.
TEST_F(DevErerAppTest, CloseHidesAndEveryExitTakesTheTrayIconDownThenEndsWithZero) {
    const auto app = start();
    desktop_->main_window->commands.close_requested();
    EXPECT_FALSE(desktop_->main_window->visible);
    EXPECT_EQ(desktop_->tray->removals, 0);
    try {
        desktop_->main_window->commands.exit();
        FAIL() << "Exit must end the process";
    } catch (const Ended& ended) {
        EXPECT_EQ(ended.exit_code, 0);
    }
    EXPECT_EQ(desktop_->tray->removals, 1) << "Exit button";
    try {
        desktop_->tray->content.menu[2].action();
        FAIL() << "the tray's Exit must end the process";
    } catch (const Ended& ended) {
        EXPECT_EQ(ended.exit_code, 0);
    }
    EXPECT_EQ(desktop_->tray->removals, 2) << "the tray's Exit";
    // The end after the installer's launch (the update flow's host), a crash report and the end after the
    // UI loop (main) run the same step.
    ASSERT_TRUE(process_.before_end_step);
    process_.before_end_step();
    EXPECT_EQ(desktop_->tray->removals, 3);
}

TEST_F(DevErerAppTest, StatusReportRepaintsWindowTrayAndOpensAnOsdWhenAsked) {
    const auto app = start();
    app->update_ui_state_safe(MuteState::Muted);
    EXPECT_EQ(desktop_->main_window->status, "") << "posted, not done on the calling thread";
    turn_ui_loop();
    EXPECT_EQ(desktop_->main_window->status, "MUTED \xF0\x9F\x94\xB4");
    ASSERT_EQ(desktop_->tray->images.size(), 1u);
    EXPECT_EQ(desktop_->tray->images[0].pixel(32, 32), ui::colors::RED);
    ASSERT_EQ(desktop_->osd_contents.size(), 1u);
    EXPECT_EQ(desktop_->osd_contents[0].position, (ui::Point{300, 480}));
    EXPECT_EQ(desktop_->open_osds, 1);
    ASSERT_EQ(desktop_->loop.timers.size(), 1u);
    EXPECT_GE(desktop_->loop.timers[0].delay, std::chrono::milliseconds(1499))
        << "its closing, 1500 ms later";
}

TEST_F(DevErerAppTest, NoOsdWhenShowOsdIsOff) {
    write_settings(R"({"show_osd": 0})");
    const auto app = start();
    app->update_ui_state_safe(MuteState::Open);
    turn_ui_loop();
    EXPECT_EQ(desktop_->main_window->status_color, ui::colors::GREEN);
    EXPECT_TRUE(desktop_->osd_contents.empty());
}

TEST_F(DevErerAppTest, BeepsOnlyWithPlaySoundsEachOnAThreadOfItsOwn) {
    const auto app = start();
    app->play_sound_safe(MuteState::Muted);
    EXPECT_TRUE(process_.threads.empty()) << "play_sounds is off by default: no thread";

    desktop_->main_window->commands.open_settings();
    auto& dialog = *desktop_->settings_dialog;
    dialog.checks[1] = true;  // "Play Sounds"
    dialog.commands.save();
    app->play_sound_safe(MuteState::Muted);
    app->play_sound_safe(MuteState::Open);
    EXPECT_EQ(process_.threads.size(), 2u);
    process_.run_threads();
    EXPECT_EQ(beeper_->beeps, (std::vector<std::pair<int, int>>{{300, 100}, {750, 100}}));
}

TEST_F(DevErerAppTest, SettingsSaveWritesTheFileAndRegistersAtLogin) {
    const auto app = start();
    desktop_->main_window->commands.open_settings();
    EXPECT_EQ(desktop_->dialog_owner, desktop_->main_window);
    auto& dialog = *desktop_->settings_dialog;
    dialog.commands.record(0);
    process_.run_threads();  // the recording thread: F7 pressed and released
    // The recording thread posts the key's name to the UI thread, so the entry is filled only
    // after this turn.
    turn_ui_loop();
    EXPECT_EQ(dialog.entries[0], "f7");
    dialog.checks[3] = true;  // "Run on Startup"
    dialog.commands.save();
    // The saved hotkey is checked twice, in the live settings and in the JSON text on file,
    // because either could be updated without the other.
    EXPECT_EQ(app->settings()["hotkey"], "f7");
    EXPECT_NE(files_->contents[config_file_].find("\"hotkey\": \"f7\""), std::string::npos);
    // Only the last call matters, as start() has already recorded an unregister call with the
    // default settings.
    EXPECT_EQ(run_at_login_->calls.back(), "register Tarvik /opt/Tarvik Test/tarvik");
}

TEST_F(DevErerAppTest, SettingsWarningIsOwnedByTheDialog) {
    const auto app = start();
    desktop_->main_window->commands.open_settings();
    // An empty hotkey is refused with a warning, which must belong to the dialog and not to the
    // main window behind it.
    desktop_->settings_dialog->entries[0] = "";
    desktop_->settings_dialog->commands.save();
    ASSERT_EQ(desktop_->boxes.shown.size(), 1u);
    EXPECT_EQ(desktop_->boxes.shown[0].kind, platform::BoxKind::Warning);
    EXPECT_EQ(desktop_->boxes.shown[0].owner, desktop_->settings_dialog);
}

TEST_F(DevErerAppTest, CheckForUpdatesFromTheWindowAndTheTrayEachStartAThreadAndUseTheMainWindowAsOwner) {
    const auto app = start();
    http_server_.script({.body_pieces = {R"({"configured": true})"}});
    http_server_.script(
        {.body_pieces = {R"({"configured": true, "update_available": true, "latest_version": "9.9.9",
                             "download_url": "https://example.test/u"})"}});
    http_server_.script({.status = 500, .reason = "Internal Server Error"});
    desktop_->boxes.answer = platform::BoxAnswer::Yes;
    desktop_->main_window->commands.check_for_updates();
    desktop_->tray->content.menu[1].action();  // as the tray's thread would
    EXPECT_EQ(process_.threads.size(), 2u);
    process_.run_threads();
    turn_ui_loop();
    ASSERT_EQ(desktop_->progress_windows.size(), 1u);
    EXPECT_EQ(desktop_->progress_owner, desktop_->main_window);
    process_.run_threads();  // the download
    turn_ui_loop();
    ASSERT_EQ(desktop_->boxes.shown.size(), 3u);
    EXPECT_EQ(desktop_->boxes.shown[0].text,
              "You are running the latest version (v" + std::string(APP_VERSION) + ").");
    EXPECT_EQ(desktop_->boxes.shown[1].title, "Update Available");
    EXPECT_EQ(desktop_->boxes.shown[2].text, "Download failed:\n500 Internal Server Error");
    for (const auto& box : desktop_->boxes.shown) {
        EXPECT_EQ(box.owner, desktop_->main_window);
    }
}

// A Wayland desktop: the hotkeys go through its shortcut service, whose answers the test sends.
class DevErerAppOnDesktopShortcutsTest : public DevErerAppTest {
  protected:
    DevErerAppOnDesktopShortcutsTest() {
        auto shortcuts = std::make_unique<fake::FakeGlobalShortcuts>();
        shortcuts_ = shortcuts.get();
        platform_.global_shortcuts = std::move(shortcuts);
        auto marks = std::make_unique<fake::FakeNoticeMarks>();
        marks_ = marks.get();
        platform_.notice_marks = std::move(marks);
    }

    fake::FakeGlobalShortcuts* shortcuts_;
    fake::FakeNoticeMarks* marks_;
};

TEST_F(DevErerAppOnDesktopShortcutsTest, BindingReachesTheMainWindowAndAnOpenDialogAndTheNextDialog) {
    write_settings(R"({"ptt_mode": true})");
    const auto app = start();
    ASSERT_TRUE(shortcuts_->observer) << "observed from the start";
    shortcuts_->report({platform::HotkeyPath::DesktopShortcuts, "F9", "", {}});
    EXPECT_EQ(desktop_->main_window->binding_note.text, "Toggle: F9 | PTT: no key (set by the desktop)");

    desktop_->main_window->commands.open_settings();
    auto* first = desktop_->settings_dialog;
    EXPECT_EQ(first->notes[0], "Bound by the desktop: F9");
    EXPECT_NE(first->typing_warning, "") << "the default push-to-talk key v types";
    shortcuts_->report({platform::HotkeyPath::DesktopShortcuts, "F9", "Pause", {}});
    EXPECT_EQ(first->notes[1], "Bound by the desktop: Pause");
    first->commands.close_requested();

    shortcuts_->report({platform::HotkeyPath::DesktopShortcuts, "F10", "Pause", {}});
    turn_ui_loop();
    desktop_->main_window->commands.open_settings();
    EXPECT_EQ(desktop_->settings_dialog->notes[0], "Bound by the desktop: F10");
    EXPECT_TRUE(desktop_->boxes.shown.empty());
}

TEST_F(DevErerAppOnDesktopShortcutsTest, TheOptionalHotkeysAreBoundAndABindFollowsTheirChange) {
    write_settings(R"({"mute_hotkey": "f5"})");
    const auto app = start();
    ASSERT_EQ(shortcuts_->bound.size(), 1u);
    EXPECT_EQ(
        shortcuts_->bound[0],
        (platform::DesktopHotkeys{
            .toggle = "f1", .push_to_talk = std::nullopt, .mute = "f5", .unmute = "", .push_to_mute = ""}));

    desktop_->main_window->commands.open_settings();
    desktop_->settings_dialog->commands.save();  // nothing changed: the desktop keeps its binding
    EXPECT_EQ(shortcuts_->bound.size(), 1u);

    desktop_->main_window->commands.open_settings();
    desktop_->settings_dialog->entries[4] = "pause";  // the second page's push-to-mute row
    desktop_->settings_dialog->commands.save();
    ASSERT_EQ(shortcuts_->bound.size(), 2u);
    EXPECT_EQ(shortcuts_->bound[1].push_to_mute, "pause");
    EXPECT_EQ(shortcuts_->bound[1].mute, "f5");
}

TEST_F(DevErerAppOnDesktopShortcutsTest, FallbackShowsItsLineAndItsNoticeOnceOwnedByTheMainWindow) {
    const auto app = start();
    const platform::HotkeyBinding fallback{platform::HotkeyPath::X11WindowsOnly, "", "",
                                           platform::HotkeyFallback{platform::FallbackReason::NoPortal}};
    shortcuts_->report(fallback);
    EXPECT_EQ(desktop_->main_window->binding_note.text,
              "Hotkeys work only while an X11 window has the focus");
    turn_ui_loop();
    shortcuts_->report(fallback);
    turn_ui_loop();
    ASSERT_EQ(desktop_->boxes.shown.size(), 1u);
    EXPECT_EQ(desktop_->boxes.shown[0].kind, platform::BoxKind::Information);
    EXPECT_EQ(desktop_->boxes.shown[0].owner, desktop_->main_window);
    EXPECT_EQ(marks_->shown.size(), 1u);
    EXPECT_FALSE(files_->contents.contains(config_file_)) << "remembered apart from the settings file";
}

TEST_F(DevErerAppTest, WithoutADesktopShortcutServiceTheWindowsSayNothingOfIt) {
    write_settings(R"({"ptt_mode": true})");
    const auto app = start();
    desktop_->main_window->commands.open_settings();
    EXPECT_EQ(desktop_->main_window->binding_note.text, "");
    EXPECT_EQ(desktop_->settings_dialog->notes, (std::vector<std::string>(5, "")));
    EXPECT_EQ(desktop_->settings_dialog->typing_warning, "");
}

TEST_F(DevErerAppTest, ControlLoopFailureIsWrittenToTheApplicationsCrashLog) {
    platform_.make_loop_devices = []() -> platform::LoopDevices {
        throw std::runtime_error("no sound server");
    };
    const auto app = start();
    loop_thread_();  // ends at once: the loop cannot start without its endpoints
    const auto log = files_->contents[files_->home / std::string(CRASH_LOG_FILE_NAME)];
    EXPECT_NE(log.find("IO Loop Crash: no sound server"), std::string::npos) << log;
}

TEST_F(DevErerAppTest, ControlLoopMutesAtStartFillsTheInfoLineAndIsWokenBySavesAndTheEnd) {
    const auto app = start();
    std::thread runner(loop_thread_);
    while (desktop_->main_window->info.empty()) {
        turn_ui_loop();
        std::this_thread::yield();
    }
    EXPECT_EQ(desktop_->main_window->info, "Toggle: F1 | PTT: OFF");
    EXPECT_EQ(desktop_->main_window->status, "MUTED \xF0\x9F\x94\xB4");
    desktop_->main_window->commands.open_settings();
    desktop_->settings_dialog->entries[0] = "f2";
    desktop_->settings_dialog->commands.save();
    EXPECT_EQ(loop_wake_up_->wakes, 1);
    while (desktop_->main_window->info != "Toggle: F2 | PTT: OFF") {
        turn_ui_loop();
        std::this_thread::yield();
    }
    try {
        app->quit_app(nullptr, nullptr);
    } catch (const Ended&) {
    }
    EXPECT_EQ(loop_wake_up_->wakes, 2);
    runner.join();
}

// The command line's end in the running instance, with the loop's thread running.
class DevErerAppControlTest : public DevErerAppTest {
  protected:
    DevErerAppControlTest() {
        auto control = std::make_unique<fake::FakeInstanceControlServer>();
        control_ = control.get();
        platform_.instance_control = std::move(control);
    }

    void turn_ui_loop_until(const std::function<bool()>& done) {
        while (!done()) {
            turn_ui_loop();
            std::this_thread::yield();
        }
    }

    void quit(DevErerApp& app) {
        try {
            app.quit_app(nullptr, nullptr);
        } catch (const Ended&) {
        }
    }

    fake::FakeInstanceControlServer* control_;
};

TEST_F(DevErerAppControlTest, ShowWindowBringsUpAHiddenWindowOnTheUiThreadAndChangesNothingElse) {
    write_settings(R"({"start_minimized": true})");
    const auto app = start();
    std::thread runner(loop_thread_);
    turn_ui_loop_until([&] { return desktop_->main_window->status == "MUTED \xF0\x9F\x94\xB4"; });
    ASSERT_FALSE(desktop_->main_window->visible);
    EXPECT_EQ(control_->answer(platform::ControlVerb::ShowWindow), std::optional(MuteState::Muted));
    EXPECT_FALSE(desktop_->main_window->visible) << "window work waits for the UI thread";
    turn_ui_loop();
    EXPECT_TRUE(desktop_->main_window->visible);
    EXPECT_EQ(desktop_->main_window->raises, 1);
    EXPECT_EQ(control_->answer(platform::ControlVerb::Query), std::optional(MuteState::Muted));
    quit(*app);
    runner.join();
}

TEST_F(DevErerAppControlTest, VerbsAreAppliedByTheLoopAndTheShownStateIsPublished) {
    const auto app = start();
    ASSERT_TRUE(control_->answer) << "started with the program";
    std::thread runner(loop_thread_);
    turn_ui_loop_until([&] { return desktop_->main_window->status == "MUTED \xF0\x9F\x94\xB4"; });
    EXPECT_EQ(control_->answer(platform::ControlVerb::Query), std::optional(MuteState::Muted));

    EXPECT_EQ(control_->answer(platform::ControlVerb::Toggle), std::optional(MuteState::Open));
    EXPECT_EQ(control_->answer(platform::ControlVerb::Query), std::optional(MuteState::Open))
        << "the state applied, before the window shows it";
    turn_ui_loop_until([&] { return desktop_->main_window->status == "UNMUTED \xF0\x9F\x9F\xA2"; });
    EXPECT_EQ(desktop_->main_window->info, "Toggle: F1 | PTT: OFF") << "refreshed, as after a press";
    EXPECT_EQ(control_->changes, (std::vector<MuteState>{MuteState::Muted, MuteState::Open}))
        << "the start's mute, then the toggle";

    EXPECT_EQ(control_->answer(platform::ControlVerb::Unmute), std::optional(MuteState::Open));
    EXPECT_EQ(control_->answer(platform::ControlVerb::Mute), std::optional(MuteState::Muted));
    turn_ui_loop_until([&] { return control_->changes.size() == 3; });
    EXPECT_EQ(control_->changes.back(), MuteState::Muted);
    quit(*app);
    runner.join();
}

// After the loop's end nothing enforces the state it applied last: no verb and no query is answered, and the
// window stops showing that state.
TEST_F(DevErerAppControlTest, AfterTheLoopEndedNothingIsAnsweredAndTheWindowSaysSo) {
    platform_.make_loop_devices = []() -> platform::LoopDevices {
        throw std::runtime_error("no sound server");
    };
    const auto app = start();
    turn_ui_loop();
    ASSERT_TRUE(control_->answer);
    EXPECT_EQ(control_->answer(platform::ControlVerb::Query), std::optional(MuteState::Muted)) << "before";
    loop_thread_();
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(control_->answer(platform::ControlVerb::Toggle), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2))
        << "not the wait's full bound";
    EXPECT_EQ(control_->answer(platform::ControlVerb::Query), std::nullopt);
    turn_ui_loop();
    EXPECT_EQ(desktop_->main_window->status, "STOPPED");
    EXPECT_EQ(desktop_->main_window->binding_note.text,
              "The mute control has stopped: restart Tarvik to control the microphones");
}

TEST_F(DevErerAppControlTest, LoopThatEndsForTheExitLeavesTheWindowAlone) {
    const auto app = start();
    quit(*app);
    loop_thread_();
    turn_ui_loop();
    EXPECT_NE(desktop_->main_window->status, "STOPPED");
}

TEST_F(DevErerAppControlTest, ControlThatCannotStartLeavesTheProgramRunning) {
    control_->start_failure = "no session bus";
    const auto app = start();
    ASSERT_NE(desktop_->main_window, nullptr);
    EXPECT_TRUE(desktop_->main_window->visible);
    EXPECT_FALSE(control_->answer);
    EXPECT_NE(desktop_->main_window->binding_note.text.find("Command-line control unavailable"),
              std::string::npos)
        << "the window says so, not only stderr: " << desktop_->main_window->binding_note.text;
    EXPECT_EQ(desktop_->main_window->binding_note.tooltip, control_->start_failure);
    turn_ui_loop();
    EXPECT_TRUE(control_->changes.empty()) << "nothing published through a control that did not start";
    EXPECT_TRUE(desktop_->boxes.shown.empty()) << "a session without a bus is no news";
}

// Another program holding the name is news: the command line would fail from then on. The window says so at
// every start, the box once.
TEST_F(DevErerAppControlTest, NameTakenByAnotherProgramIsShownInTheWindowAndOnceInABox) {
    auto marks = std::make_unique<fake::FakeNoticeMarks>();
    fake::FakeNoticeMarks& remembered = *marks;
    platform_.notice_marks = std::move(marks);
    control_->start_failure = "the name org.tarvik.Tarvik is held by another program (pid 4242)";
    control_->name_taken = true;
    {
        const auto app = start();
        turn_ui_loop();
        EXPECT_EQ(desktop_->main_window->binding_note.text,
                  "Command-line control unavailable: its name is taken by another program");
        EXPECT_EQ(desktop_->main_window->binding_note.tooltip, control_->start_failure);
        ASSERT_EQ(desktop_->boxes.shown.size(), 1u);
        EXPECT_EQ(desktop_->boxes.shown[0].kind, platform::BoxKind::Warning);
        EXPECT_EQ(desktop_->boxes.shown[0].owner, desktop_->main_window);
        EXPECT_NE(desktop_->boxes.shown[0].text.find(control_->start_failure), std::string::npos);
        // The line stays through the info line's refreshes.
        app->update_info_label_safe();
        turn_ui_loop();
        EXPECT_EQ(desktop_->main_window->binding_note.text,
                  "Command-line control unavailable: its name is taken by another program");
    }
    EXPECT_TRUE(remembered.shown.contains("control-name-taken"));
    desktop_->boxes.shown.clear();
    const auto again = start();
    turn_ui_loop();
    EXPECT_TRUE(desktop_->boxes.shown.empty()) << "the box was read once";
    EXPECT_EQ(desktop_->main_window->binding_note.text,
              "Command-line control unavailable: its name is taken by another program");
}

}  // namespace
}  // namespace tarvik
