#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop_test_support.h"
#include "injected_keys.h"
#include "platform/windows/desktop/desktop_win32.h"
#include "platform/windows/keys/key_event_source_low_level_hook.h"
#include "ui/main_window.h"
#include "ui/settings_dialog.h"

namespace tarvik::platform {
namespace {

using testing::child_rect;
using testing::child_with_text;
using testing::handle_of;
using namespace std::chrono_literals;

class SettingsDialogViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        main_window = desktop.make_main_window(ui::main_window_content(), ui::MainWindowCommands{});
        main_window->show_and_raise();
        content.title = "Settings";
        content.hotkeys_heading = "Hotkeys";
        content.hotkey_rows = {{"Toggle Key:", "f1", ""}, {"PTT Key:", "v", ""}};
        content.record_button = "Record";
        content.options_heading = "Options";
        content.check_boxes = {{"Enable Push-to-Talk Mode", false}, {"Play Sounds", true}};
        content.save_button = "Save & Apply";
        content.more_button = "More\u2026";
        content.more = {
            .heading = "More Hotkeys",
            .hotkey_rows = {{"Mute Key:", "f5", ""}, {"Unmute Key:", "", ""}, {"Push-to-Mute:", "", ""}},
            .warning = "",
            .ptt_heading = "Push-to-Talk",
            .delay_label = "Release Delay:",
            .delay_text = "0",
            .delay_unit = "ms (0\u20132000)",
            .tap_toggles = {"A short tap of the PTT key toggles", false},
            .back_button = "Back"};
        commands.record = [this](int row) { recorded_rows.push_back(row); };
        commands.save = [this] { ++saves; };
        commands.close_requested = [this] { ++close_requests; };
        dialog = desktop.open_settings_dialog(*main_window, content, commands);
        window = handle_of(*dialog);
        ASSERT_NE(window, nullptr);
    }

    // The order matters on destruction: the dialog is declared after the main window, the notes
    // and the desktop, so it is destroyed before the things it uses.
    WindowsDesktop desktop;
    std::unique_ptr<ui::MainWindowView> main_window;
    ui::SettingsDialogContent content;
    ui::SettingsDialogCommands commands;
    std::vector<int> recorded_rows;
    int saves = 0;
    int close_requests = 0;
    std::unique_ptr<ui::SettingsDialogView> dialog;
    HWND window = nullptr;
};

TEST_F(SettingsDialogViewTest, IsOwnedResizableAndDisablesItsOwnerUntilClosed) {
    const HWND owner = handle_of(*main_window);
    EXPECT_EQ(GetWindow(window, GW_OWNER), owner);
    EXPECT_FALSE(IsWindowEnabled(owner));
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 450);
    EXPECT_EQ(client.bottom, 550);
    EXPECT_NE(GetWindowLongPtrW(window, GWL_STYLE) & WS_THICKFRAME, 0);

    // Closing takes two steps: the message only raises close_requested, and the window stays until
    // close() is called.
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(close_requests, 1);
    EXPECT_TRUE(IsWindow(window)) << "the close control only asks the core";

    dialog->close();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(SettingsDialogViewTest, DestroyedWithoutCloseStillReleasesTheOwner) {
    // Releasing the view must enable the owner as close() does, or the main window would stay
    // unusable.
    dialog.reset();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(IsWindowEnabled(handle_of(*main_window)));
}

TEST_F(SettingsDialogViewTest, EntriesRecordButtonsAndCheckBoxesKeepWhatTheyAreGiven) {
    EXPECT_EQ(dialog->entry_text(0), "f1");
    EXPECT_EQ(dialog->entry_text(1), "v");
    // A letter outside ASCII has to come back unchanged from the text control.
    dialog->set_entry_text(1, "ctrl+\u00e9");
    EXPECT_EQ(dialog->entry_text(1), "ctrl+\u00e9");

    // Both rows have a button with this text. The search starts after the first match, so it
    // yields the button of the second row, index 1.
    const HWND second_record = FindWindowExW(window, child_with_text(window, L"Record"), nullptr, L"Record");
    ASSERT_NE(second_record, nullptr);
    SendMessageW(second_record, BM_CLICK, 0, 0);
    EXPECT_EQ(recorded_rows, std::vector<int>{1});
    // Checked on the handle found above, which ties index 1 to the same button in both directions.
    dialog->set_record_button(1, "...", false);
    EXPECT_FALSE(IsWindowEnabled(second_record));
    EXPECT_EQ(testing::text_of(second_record), L"...");
    dialog->set_record_button(1, "Record", true);
    EXPECT_TRUE(IsWindowEnabled(second_record));

    // One box starts clear and the other set, so a click on each tests both directions of the
    // toggle.
    EXPECT_FALSE(dialog->is_checked(0));
    EXPECT_TRUE(dialog->is_checked(1));
    SendMessageW(child_with_text(window, L"Enable Push-to-Talk Mode"), BM_CLICK, 0, 0);
    SendMessageW(child_with_text(window, L"Play Sounds"), BM_CLICK, 0, 0);
    EXPECT_TRUE(dialog->is_checked(0));
    EXPECT_FALSE(dialog->is_checked(1));

    SendMessageW(child_with_text(window, L"Save & Apply"), BM_CLICK, 0, 0);
    EXPECT_EQ(saves, 1);
}

// Each step from a focus set afresh: windows of tests running beside this one may take the activation.
// The shown page's controls that Tab stops at, in the order it goes.
std::vector<HWND> tab_stops(HWND window) {
    std::vector<HWND> stops;
    for (const HWND child : testing::children_of(window)) {
        if ((GetWindowLongPtrW(child, GWL_STYLE) & WS_TABSTOP) != 0 && IsWindowVisible(child)) {
            stops.push_back(child);
        }
    }
    return stops;
}

// Where the focus went from `action`, done again while a window of a test running beside this one took the
// activation, and with it the focus, meanwhile.
HWND focus_after(HWND dialog, const std::function<void()>& action) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        SetForegroundWindow(dialog);
        action();
        if (GetFocus() != nullptr) {
            break;
        }
    }
    return GetFocus();
}

void expect_tab_goes_along(HWND dialog, const std::vector<HWND>& stops,
                           const std::vector<std::wstring>& reading_order) {
    ASSERT_EQ(stops.size(), reading_order.size());
    for (std::size_t step = 0; step < stops.size(); ++step) {
        EXPECT_EQ(testing::text_of(stops[step]), reading_order[step]);
        const HWND from = stops[step];
        const HWND next = stops[(step + 1) % stops.size()];
        EXPECT_EQ(focus_after(dialog,
                              [from] {
                                  SetFocus(from);
                                  testing::press_in_ui_loop(from, VK_TAB);
                              }),
                  next)
            << "Tab from " << step;
        EXPECT_EQ(focus_after(dialog,
                              [next] {
                                  SetFocus(next);
                                  testing::press_in_ui_loop(next, VK_TAB, true);
                              }),
                  from)
            << "Shift+Tab back to " << step;
    }
}

TEST_F(SettingsDialogViewTest, TabGoesAlongTheControlsAsTheLayoutReadsAndShiftTabBack) {
    expect_tab_goes_along(window, tab_stops(window),
                          {L"f1", L"Record", L"v", L"Record", L"More\u2026", L"Enable Push-to-Talk Mode",
                           L"Play Sounds", L"Save & Apply"});
    dialog->show_page(ui::SettingsPage::More);
    expect_tab_goes_along(window, tab_stops(window),
                          {L"f5", L"Record", L"", L"Record", L"", L"Record", L"0",
                           L"A short tap of the PTT key toggles", L"Back"});
    EXPECT_EQ(saves, 0);
    EXPECT_TRUE(recorded_rows.empty()) << "moving the focus presses nothing";
}

// The dialog's entries in the order made: both pages' rows, then the delay. Entries keep their text to
// themselves, so FindWindowEx cannot find one by it.
HWND entry_number(HWND window, int number) {
    HWND entry = nullptr;
    for (int at = 0; at <= number; ++at) {
        entry = FindWindowExW(window, entry, L"Edit", nullptr);
    }
    return entry;
}

TEST_F(SettingsDialogViewTest, MoreOpensTheSecondPageInTheSameWindowAndBackReturns) {
    const HWND more = child_with_text(window, L"More\u2026");
    const RECT options = child_rect(window, child_with_text(window, L"Options"));
    const RECT first_box = child_rect(window, child_with_text(window, L"Enable Push-to-Talk Mode"));
    const RECT more_rect = child_rect(window, more);
    EXPECT_EQ(more_rect.right, child_rect(window, child_with_text(window, L"Record")).right)
        << "the Record column";
    EXPECT_LE(std::abs((more_rect.top + more_rect.bottom) / 2 - (options.top + options.bottom) / 2), 1);
    EXPECT_LT(more_rect.bottom, first_box.top);
    EXPECT_EQ(first_box.top, options.bottom + 10 + 3) << "the column below the heading as it was";

    const HWND mute_entry = entry_number(window, 2);
    ASSERT_EQ(testing::text_of(mute_entry), L"f5");
    EXPECT_FALSE(IsWindowVisible(mute_entry));
    EXPECT_EQ(focus_after(window, [more] { SendMessageW(more, BM_CLICK, 0, 0); }), mute_entry);
    EXPECT_TRUE(IsWindowVisible(mute_entry));
    EXPECT_FALSE(IsWindowVisible(child_with_text(window, L"Save & Apply")));
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 450);
    EXPECT_EQ(client.bottom, 550);
    EXPECT_EQ(child_rect(window, mute_entry).left, child_rect(window, entry_number(window, 0)).left)
        << "rows as the first page's";
    const RECT back = child_rect(window, child_with_text(window, L"Back"));
    EXPECT_EQ(back.left, 30);
    EXPECT_EQ(back.right, 450 - 30);
    EXPECT_LT(back.bottom, 550 - 30);

    // The second page's fields answer by their numbers over both pages.
    EXPECT_EQ(dialog->entry_text(2), "f5");
    dialog->set_entry_text(4, "pause");
    EXPECT_EQ(testing::text_of(entry_number(window, 4)), L"pause");
    SetWindowTextW(entry_number(window, 5), L"250");
    EXPECT_EQ(dialog->delay_text(), "250");
    SendMessageW(child_with_text(window, L"A short tap of the PTT key toggles"), BM_CLICK, 0, 0);
    EXPECT_TRUE(dialog->is_checked(2));
    SendMessageW(GetWindow(mute_entry, GW_HWNDNEXT), BM_CLICK, 0, 0);
    EXPECT_EQ(recorded_rows, std::vector<int>{2});

    // Enter saves and Escape closes here as on the first page.
    SetFocus(mute_entry);
    testing::press_in_ui_loop(mute_entry, VK_RETURN);
    EXPECT_EQ(saves, 1);
    dialog->set_record_button(2, "...", false);
    testing::press_in_ui_loop(mute_entry, VK_RETURN);
    EXPECT_EQ(saves, 1) << "Enter while a second-page row records saved";
    dialog->set_record_button(2, "Record", true);
    testing::press_in_ui_loop(mute_entry, VK_ESCAPE);
    EXPECT_EQ(close_requests, 1);

    const HWND back_button = child_with_text(window, L"Back");
    EXPECT_EQ(focus_after(window, [back_button] { SendMessageW(back_button, BM_CLICK, 0, 0); }), more);
    EXPECT_FALSE(IsWindowVisible(mute_entry));
    EXPECT_TRUE(IsWindowVisible(child_with_text(window, L"Save & Apply")));
}

TEST_F(SettingsDialogViewTest, EnterSavesUnlessARowRecordsAndEscapeAsksToClose) {
    const HWND entry = FindWindowExW(window, nullptr, L"Edit", nullptr);
    SetFocus(entry);
    testing::press_in_ui_loop(entry, VK_RETURN);
    EXPECT_EQ(saves, 1);

    // The focused Record button goes recording: the focus stays in its row, and Enter is the recording's.
    const HWND record = GetWindow(entry, GW_HWNDNEXT);
    SetFocus(record);
    dialog->set_record_button(0, "...", false);
    EXPECT_EQ(GetFocus(), entry);
    testing::press_in_ui_loop(GetFocus(), VK_RETURN);
    EXPECT_EQ(saves, 1) << "Enter while recording saved";
    dialog->set_record_button(0, "Record", true);
    testing::press_in_ui_loop(GetFocus(), VK_RETURN);
    EXPECT_EQ(saves, 2);

    testing::press_in_ui_loop(GetFocus(), VK_ESCAPE);
    EXPECT_EQ(close_requests, 1);
    EXPECT_EQ(saves, 2);
}

TEST_F(SettingsDialogViewTest, KeepsItsMarginsWhenResized) {
    // 700 by 800 is the outer size, frame included, so the client area is read back and the
    // margins are measured from it. SWP_NOMOVE makes the two zeros for the position count for
    // nothing.
    SetWindowPos(window, nullptr, 0, 0, 700, 800, SWP_NOMOVE | SWP_NOZORDER);
    RECT client{};
    GetClientRect(window, &client);
    const RECT save = child_rect(window, child_with_text(window, L"Save & Apply"));
    const RECT heading = child_rect(window, child_with_text(window, L"Hotkeys"));
    const HWND record = child_with_text(window, L"Record");
    EXPECT_EQ(save.left, 30);
    EXPECT_EQ(save.right, client.right - 30);
    EXPECT_EQ(heading.top, 30);
    EXPECT_EQ(child_rect(window, record).right, client.right - 30);
    // The added height stays empty below the button instead of being shared out among the
    // controls.
    EXPECT_LT(save.bottom, client.bottom - 30) << "nothing stretches in height";
}

// The whole dialog over the real keyboard hook, its recordings on threads of their own, their results posted
// to this thread.
class SettingsDialogRecordingTest : public ::testing::Test {
  protected:
    SettingsDialogRecordingTest() {
        main_window = desktop.make_main_window(ui::main_window_content(), ui::MainWindowCommands{});
    }
    ~SettingsDialogRecordingTest() override {
        for (auto& thread : threads) {
            thread.join();
        }
    }

    std::unique_ptr<ui::SettingsDialog> open() {
        ui::SettingsDialogHost host{
            .config = [this]() -> const SettingsRecord& { return config; },
            .store_setting = [](std::string_view, SettingsRecord) {},
            .save_config = [] {},
            .apply_startup_setting = [] { return std::optional<std::string>(); },
            .show_warning = [](const ui::WindowView&, const std::string&, const std::string&) {},
            .start_background_thread =
                [this](std::function<void()> body) {
                    threads.emplace_back([this, body = std::move(body)] {
                        body();
                        ++recordings_ended;
                    });
                },
            .make_key_event_source =
                [this] { return std::make_shared<LowLevelHookKeyEventSource>([this] { ++hooked; }); },
            .post_to_ui =
                [this](std::chrono::milliseconds, std::function<void()> action) {
                    std::lock_guard lock(posted_lock);
                    posted.push_back(std::move(action));
                },
            .hotkey_binding = {},
        };
        return std::make_unique<ui::SettingsDialog>(
            std::move(host),
            [this](const ui::SettingsDialogContent& content, ui::SettingsDialogCommands commands) {
                auto view = desktop.open_settings_dialog(*main_window, content, std::move(commands));
                window = handle_of(*view);
                return view;
            });
    }

    bool eventually(const std::function<bool()>& done) {
        for (int tries = 0; tries < 500 && !done(); ++tries) {
            std::vector<std::function<void()>> ready;
            {
                std::lock_guard lock(posted_lock);
                ready.swap(posted);
            }
            for (auto& action : ready) {
                action();
            }
            testing::pump_messages();
            std::this_thread::sleep_for(10ms);
        }
        return done();
    }

    WindowsDesktop desktop;
    std::unique_ptr<ui::MainWindowView> main_window;
    SettingsRecord config = {{"hotkey", "f1"}, {"ptt_hotkey", "v"}};
    std::vector<std::thread> threads;
    std::atomic<int> hooked{0};
    std::atomic<int> recordings_ended{0};
    std::mutex posted_lock;
    std::vector<std::function<void()>> posted;
    HWND window = nullptr;
};

TEST_F(SettingsDialogRecordingTest, ClosingTheDialogEndsItsRecordingAtOnceAndALaterOneRecords) {
    auto first = open();
    first->start_recording(0);
    ASSERT_TRUE(eventually([&] { return hooked == 1; }));
    first->close();
    EXPECT_TRUE(eventually([&] { return recordings_ended == 1; }))
        << "the recording still waits for a key after its dialog closed";

    // The next recording is not ended by the last one's stop: it hooks the keyboard and waits, until its own
    // dialog closes. (No key is pressed here: other tests' hooks would see it.)
    auto second = open();
    second->start_recording(1);
    ASSERT_TRUE(eventually([&] { return hooked == 2; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(recordings_ended, 1);
    second->close();
    EXPECT_TRUE(eventually([&] { return recordings_ended == 2; }));
}

}  // namespace
}  // namespace tarvik::platform
