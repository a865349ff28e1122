#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "desktop_test_support.h"
#include "platform/windows/desktop/desktop_win32.h"
#include "ui/main_window.h"
#include "ui/settings_dialog.h"

namespace tarvik::platform {
namespace {

using testing::child_rect;
using testing::child_with_text;
using testing::handle_of;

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
        commands.record = [this](int row) { recorded_rows.push_back(row); };
        commands.save = [this] { ++saves; };
        commands.close_requested = [this] { ++close_requests; };
        dialog = desktop.open_settings_dialog(*main_window, content, commands);
        window = handle_of(*dialog);
        ASSERT_NE(window, nullptr);
    }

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

    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(close_requests, 1);
    EXPECT_TRUE(IsWindow(window)) << "the close control only asks the core";

    dialog->close();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(SettingsDialogViewTest, DestroyedWithoutCloseStillReleasesTheOwner) {
    dialog.reset();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(IsWindowEnabled(handle_of(*main_window)));
}

TEST_F(SettingsDialogViewTest, EntriesRecordButtonsAndCheckBoxesKeepWhatTheyAreGiven) {
    EXPECT_EQ(dialog->entry_text(0), "f1");
    EXPECT_EQ(dialog->entry_text(1), "v");
    dialog->set_entry_text(1, "ctrl+\u00e9");
    EXPECT_EQ(dialog->entry_text(1), "ctrl+\u00e9");

    const HWND second_record = FindWindowExW(window, child_with_text(window, L"Record"), nullptr, L"Record");
    ASSERT_NE(second_record, nullptr);
    SendMessageW(second_record, BM_CLICK, 0, 0);
    EXPECT_EQ(recorded_rows, std::vector<int>{1});
    dialog->set_record_button(1, "...", false);
    EXPECT_FALSE(IsWindowEnabled(second_record));
    EXPECT_EQ(testing::text_of(second_record), L"...");
    dialog->set_record_button(1, "Record", true);
    EXPECT_TRUE(IsWindowEnabled(second_record));

    EXPECT_FALSE(dialog->is_checked(0));
    EXPECT_TRUE(dialog->is_checked(1));
    SendMessageW(child_with_text(window, L"Enable Push-to-Talk Mode"), BM_CLICK, 0, 0);
    SendMessageW(child_with_text(window, L"Play Sounds"), BM_CLICK, 0, 0);
    EXPECT_TRUE(dialog->is_checked(0));
    EXPECT_FALSE(dialog->is_checked(1));

    SendMessageW(child_with_text(window, L"Save & Apply"), BM_CLICK, 0, 0);
    EXPECT_EQ(saves, 1);
}

TEST_F(SettingsDialogViewTest, KeepsItsMarginsWhenResized) {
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
    EXPECT_LT(save.bottom, client.bottom - 30) << "nothing stretches in height";
}

}  // namespace
}  // namespace tarvik::platform
