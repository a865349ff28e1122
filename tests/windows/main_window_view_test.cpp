#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "common/constants.h"
#include "desktop_test_support.h"
#include "platform/windows/desktop/desktop_win32.h"
#include "platform/windows/desktop/dpi.h"
#include "platform/windows/desktop/main_window_win32.h"
#include "platform/windows/utf16_text.h"
#include "ui/main_window.h"

namespace tarvik::platform {
namespace {

using testing::child_rect;
using testing::child_with_text;
using testing::handle_of;
using testing::text_of;

// The version line as the window shows it: the build's own version.
const std::wstring VERSION_LINE = L"v" + utf8_to_utf16(APP_VERSION);

class MainWindowViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The commands are filled in before make_main_window() receives them, and they count into
        // this fixture.
        commands.close_requested = [this] { ++close_requests; };
        commands.open_settings = [this] { ++settings_opened; };
        commands.exit = [this] { ++exits; };
        commands.check_for_updates = [this] { ++update_checks; };
        view = desktop.make_main_window(ui::main_window_content(), commands);
        window = handle_of(*view);
        ASSERT_NE(window, nullptr);
    }

    // Members are destroyed in reverse order, so the view goes before the desktop that made it and
    // the counters its commands refer to.
    WindowsDesktop desktop;
    ui::MainWindowCommands commands;
    int close_requests = 0;
    int settings_opened = 0;
    int exits = 0;
    int update_checks = 0;
    std::unique_ptr<ui::MainWindowView> view;
    HWND window = nullptr;
};

TEST_F(MainWindowViewTest, HasTheFixedClientAreaAndIsHiddenUntilShown) {
    // The pixel figures below hold at 96 DPI, so another display setting stops the test here.
    ASSERT_EQ(window_dpi(window), 96U) << "the test display runs at 96 DPI";
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 360);
    EXPECT_EQ(client.bottom, 330);
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0U) << "no sizing border, no maximise";
    EXPECT_NE(style & WS_MINIMIZEBOX, 0U);
    EXPECT_EQ(text_of(window), L"Tarvik");
    // Dropping the sizing border stops the user but not a call like this one, so the window itself
    // has to hold its size. SWP_NOMOVE makes the zero position irrelevant.
    SetWindowPos(window, nullptr, 0, 0, 600, 600, SWP_NOMOVE | SWP_NOZORDER);
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 360) << "a resize from outside is refused";
    EXPECT_EQ(client.bottom, 330);

    EXPECT_FALSE(IsWindowVisible(window));
    view->show_and_raise();
    EXPECT_TRUE(IsWindowVisible(window));
    view->hide();
    EXPECT_FALSE(IsWindowVisible(window));
}

TEST_F(MainWindowViewTest, ShowsTheContentsTextsAndTheUpdatedStatusAndInfo) {
    for (const std::wstring& text :
         {std::wstring(L"Initializing..."), std::wstring(L"\u2699 Settings"), std::wstring(L"Exit"),
          std::wstring(L"Check for Updates"), VERSION_LINE}) {
        EXPECT_NE(child_with_text(window, text), nullptr);
    }
    view->set_status("MUTED \U0001F534", ui::colors::RED);
    view->set_info("Toggle: F1 | PTT: OFF");
    EXPECT_NE(child_with_text(window, L"MUTED \U0001F534"), nullptr);
    EXPECT_NE(child_with_text(window, L"Toggle: F1 | PTT: OFF"), nullptr);
    EXPECT_EQ(child_with_text(window, L"Initializing..."), nullptr);
}

TEST_F(MainWindowViewTest, LaysOutTheRowsInsideTheMargins) {
    const RECT status = child_rect(window, child_with_text(window, L"Initializing..."));
    const RECT settings = child_rect(window, child_with_text(window, L"\u2699 Settings"));
    const RECT exit = child_rect(window, child_with_text(window, L"Exit"));
    const RECT check = child_rect(window, child_with_text(window, L"Check for Updates"));
    const RECT version = child_rect(window, child_with_text(window, VERSION_LINE));

    EXPECT_EQ(status.top, 25);
    EXPECT_EQ(settings.left, 30);
    EXPECT_EQ(exit.right, 330);
    EXPECT_EQ(exit.left - settings.right, 10);
    EXPECT_LE(std::abs((settings.right - settings.left) - (exit.right - exit.left)), 1) << "equal shares";
    EXPECT_EQ(check.left, 30);
    EXPECT_EQ(check.right, 330);
    EXPECT_EQ(check.top - settings.bottom, 8);
    EXPECT_EQ(version.top - check.bottom, 6);
    EXPECT_EQ(version.bottom, 305);
    EXPECT_LE(std::abs((version.left - 30) - (330 - version.right)), 1) << "centred";
    // Text height plus 6 px above and below.
    EXPECT_GT(settings.bottom - settings.top, 12);
}

TEST_F(MainWindowViewTest, WarningLineShowsUnderTheInfoLineAboveTheButtonsAndHidesWhenEmpty) {
    const std::wstring text = L"Command-line control unavailable: the hotkeys and this window work as always";
    view->set_info("Toggle: F1 | PTT: OFF");
    view->set_binding_note({utf16_to_utf8(text), ui::colors::ORANGE, "why"});
    const HWND note = child_with_text(window, text);
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(GetWindowLongPtrW(note, GWL_STYLE) & WS_VISIBLE);
    const RECT line = child_rect(window, note);
    const RECT info = child_rect(window, child_with_text(window, L"Toggle: F1 | PTT: OFF"));
    const RECT settings = child_rect(window, child_with_text(window, L"\u2699 Settings"));
    EXPECT_EQ(line.top - info.bottom, 4);
    EXPECT_LE(line.bottom, settings.top) << "two lines fit above the buttons";

    view->set_binding_note({});
    EXPECT_FALSE(GetWindowLongPtrW(note, GWL_STYLE) & WS_VISIBLE);
}

TEST_F(MainWindowViewTest, ButtonsAndTheCloseRequestRunTheirCommands) {
    // SendMessageW returns after the click has been handled, so the counters can be read without
    // waiting.
    SendMessageW(child_with_text(window, L"\u2699 Settings"), BM_CLICK, 0, 0);
    SendMessageW(child_with_text(window, L"Exit"), BM_CLICK, 0, 0);
    SendMessageW(child_with_text(window, L"Check for Updates"), BM_CLICK, 0, 0);
    EXPECT_EQ(settings_opened, 1);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(update_checks, 1);

    view->show_and_raise();
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(close_requests, 1);
    // Default handling of WM_CLOSE destroys the window, so its survival shows that the message was
    // turned into a request.
    EXPECT_TRUE(IsWindow(window)) << "closing only asks the core";
}

TEST(MainWindowPlacementTest, ScalesEveryFigureWithTheDpi) {
    // Text sizes are given in pixels of the target DPI and are not scaled again; margins, gaps and
    // padding double at 192.
    const MainWindowMetrics metrics{
        .status_height = 60, .info_height = 26, .button_text_height = 26, .version_text = SIZE{60, 24}};
    const MainWindowPlacement placement = place_main_window(metrics, 192);
    EXPECT_EQ(placement.status.top, 50);
    // Top margin of 50, status height of 60, and the gap of 8 doubled to 16 put the info row at
    // 126.
    EXPECT_EQ(placement.info.top, 50 + 60 + 16);
    EXPECT_EQ(placement.settings.left, 60);
    EXPECT_EQ(placement.exit.right, 660);
    EXPECT_EQ(placement.exit.left - placement.settings.right, 20);
    // The text height of 26 stays as it is, and the padding of 6 above and below becomes 12 each,
    // which gives 50.
    EXPECT_EQ(placement.check_updates.bottom - placement.check_updates.top, 26 + 24);
    EXPECT_EQ(placement.version.bottom, 610);
    // The row is 600 wide and starts at 60. A text 60 wide leaves 540, half of it on the left, so
    // it starts at 330.
    EXPECT_EQ(placement.version.left, 60 + (600 - 60) / 2);
}

}  // namespace
}  // namespace tarvik::platform
