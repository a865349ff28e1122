#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <gtest/gtest.h>

#include <memory>

#include "desktop_test_support.h"
#include "platform/windows/desktop/desktop_win32.h"
#include "ui/main_window.h"
#include "ui/progress_window.h"

namespace tarvik::platform {
namespace {

using testing::child_rect;
using testing::children_of;
using testing::handle_of;
using testing::text_of;

class ProgressWindowViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        main_window = desktop.make_main_window(ui::main_window_content(), ui::MainWindowCommands{});
        main_window->show_and_raise();
        owner = handle_of(*main_window);
        progress = desktop.open_progress_window(*main_window, ui::progress_window_content());
        window = handle_of(*progress);
        ASSERT_NE(window, nullptr);
        // The handles are told apart by child order alone: label, bar, percentage. The count is
        // asserted first, and a fatal failure in SetUp keeps gtest from running the test body with
        // null handles.
        const auto children = children_of(window);
        ASSERT_EQ(children.size(), 3u);
        label = children[0];
        bar = children[1];
        percentage = children[2];
    }

    int bar_position() const { return static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0)); }

    // Members are destroyed in reverse order, so the progress window goes before its owner and
    // both go before the desktop that made them.
    WindowsDesktop desktop;
    std::unique_ptr<ui::MainWindowView> main_window;
    std::unique_ptr<ui::ProgressWindowView> progress;
    HWND owner = nullptr;
    HWND window = nullptr;
    HWND label = nullptr;
    HWND bar = nullptr;
    HWND percentage = nullptr;
};

TEST_F(ProgressWindowViewTest, IsAFixedOwnedWindowThatDisablesItsOwner) {
    EXPECT_EQ(text_of(window), L"Updating Tarvik");
    EXPECT_EQ(GetWindow(window, GW_OWNER), owner);
    // A disabled owner takes no mouse or keyboard input, which is what makes the progress window
    // modal.
    EXPECT_FALSE(IsWindowEnabled(owner));
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 340);
    EXPECT_EQ(client.bottom, 130);
    const auto style = GetWindowLongPtrW(window, GWL_STYLE);
    EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0);
}

TEST_F(ProgressWindowViewTest, LaysOutLabelBarAndPercentageTopDownCentred) {
    EXPECT_EQ(text_of(label), L"Downloading update...");
    EXPECT_EQ(text_of(percentage), L"0%");
    EXPECT_EQ(bar_position(), 0);
    // With FALSE as its first argument, PBM_GETRANGE returns the upper limit of the range.
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 100);
    const RECT label_box = child_rect(window, label);
    const RECT bar_box = child_rect(window, bar);
    const RECT percentage_box = child_rect(window, percentage);
    EXPECT_EQ(label_box.top, 20);
    EXPECT_EQ(bar_box.top, label_box.bottom + 10 + 5);
    EXPECT_EQ(bar_box.right - bar_box.left, 280);
    // Centred in the 340 wide client area: (340 - 280) / 2 = 30.
    EXPECT_EQ(bar_box.left, 30);
    EXPECT_EQ(percentage_box.top, bar_box.bottom + 5);
    EXPECT_LE(percentage_box.bottom, 130);
}

TEST_F(ProgressWindowViewTest, ShowsProgressAndCapsTheBarButNotTheText) {
    progress->set_progress(37, "37%");
    EXPECT_EQ(bar_position(), 37);
    EXPECT_EQ(text_of(percentage), L"37%");
    // Past the range the two controls differ: the bar stops at its limit of 100, while the text is
    // shown as given.
    progress->set_progress(150, "150%");
    EXPECT_EQ(bar_position(), 100);
    EXPECT_EQ(text_of(percentage), L"150%");
}

TEST_F(ProgressWindowViewTest, TheCloseButtonClosesItAndLaterCallsDoNothing) {
    // SendMessageW returns after the window has handled the message, so the results can be checked
    // at once.
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(IsWindowEnabled(owner));
    // The window is already gone here; both calls must be harmless and leave the owner enabled.
    progress->set_progress(50, "50%");
    progress->close();
    EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(ProgressWindowViewTest, EscapeClosesItAsTheCloseButtonDoes) {
    testing::press_in_ui_loop(window, VK_RETURN);
    EXPECT_TRUE(IsWindow(window)) << "Enter is nobody's";
    testing::press_in_ui_loop(window, VK_ESCAPE);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(ProgressWindowViewTest, CloseFromTheCoreReleasesTheOwner) {
    progress->close();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(IsWindowEnabled(owner));
}

}  // namespace
}  // namespace tarvik::platform
