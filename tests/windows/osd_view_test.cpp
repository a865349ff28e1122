#include <windows.h>

#include <gtest/gtest.h>

#include <memory>

#include "platform/windows/desktop/desktop_win32.h"
#include "platform/windows/desktop/osd_win32.h"
#include "ui/osd.h"

namespace tarvik::platform {
namespace {

TEST(OsdViewTest, IsATranslucentTopMostPopupThatNeverTakesTheFocusAndClosesWithItsObject) {
    WindowsDesktop desktop;
    const ui::ScreenInfo screen = desktop.primary_screen();
    EXPECT_EQ(screen.size.width, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_DOUBLE_EQ(screen.scale, 1.0) << "the test display runs at 96 DPI";

    const HWND focused_before = GetForegroundWindow();
    const ui::OsdContent content = ui::osd_content(MuteState::Muted, screen);
    auto osd = desktop.open_osd(content);
    const HWND window = dynamic_cast<WindowsOsd&>(*osd).window();
    ASSERT_NE(window, nullptr);

    BYTE alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(GetLayeredWindowAttributes(window, nullptr, &alpha, &flags));
    EXPECT_EQ(alpha, 191);
    EXPECT_EQ(flags & LWA_ALPHA, static_cast<DWORD>(LWA_ALPHA));
    const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    for (const DWORD bit :
         {DWORD{WS_EX_LAYERED}, DWORD{WS_EX_TOPMOST}, DWORD{WS_EX_TOOLWINDOW}, DWORD{WS_EX_NOACTIVATE}}) {
        EXPECT_EQ(ex_style & bit, bit) << std::hex << bit;
    }
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    EXPECT_EQ(style & WS_CAPTION, 0U) << "frameless";
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(GetForegroundWindow(), focused_before);

    RECT placed{};
    GetWindowRect(window, &placed);
    EXPECT_EQ(placed.left, content.position.x);
    EXPECT_EQ(placed.top, content.position.y);
    EXPECT_EQ(placed.right - placed.left, content.size.width);
    EXPECT_EQ(placed.bottom - placed.top, content.size.height);

    osd.reset();
    EXPECT_FALSE(IsWindow(window));
}

}  // namespace
}  // namespace tarvik::platform
