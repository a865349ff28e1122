#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/windows/desktop/tray_win32.h"
#include "ui/tray_icon.h"

namespace tarvik::platform {
namespace {

using namespace std::chrono_literals;

std::wstring menu_text(HMENU menu, UINT position) {
    wchar_t text[64] = {};
    GetMenuStringW(menu, position, text, 64, MF_BYPOSITION);
    return text;
}

TEST(TrayMenuTest, HoldsThePlainItemsInOrderWithShowAsTheDefault) {
    const ui::TrayContent content = ui::tray_content(ui::TrayCommands{});
    const MenuHandle owned_menu = make_tray_menu(content.menu);
    const HMENU menu = owned_menu.get();
    ASSERT_EQ(GetMenuItemCount(menu), 3);
    EXPECT_EQ(menu_text(menu, 0), L"Show");
    EXPECT_EQ(menu_text(menu, 1), L"Check for Updates");
    EXPECT_EQ(menu_text(menu, 2), L"Exit");
    for (UINT position = 0; position < 3; ++position) {
        EXPECT_EQ(GetMenuState(menu, position, MF_BYPOSITION) & (MF_SEPARATOR | MF_POPUP), 0U);
    }
    EXPECT_EQ(GetMenuDefaultItem(menu, TRUE, 0), 0U) << "the first item, drawn bold";
}

TEST(TrayViewTest, AddsTheIconAndRunsTheDefaultItemOnALeftClickOnItsOwnThread) {
    std::atomic<DWORD> show_thread{0};
    ui::TrayContent content = ui::tray_content(ui::TrayCommands{
        .show = [&] { show_thread = GetCurrentThreadId(); },
        .check_for_updates = [] {},
        .exit = [] {},
    });
    WindowsTray tray(std::move(content));
    EXPECT_TRUE(tray.icon_shown());
    tray.set_image(ui::tray_image_for(MuteState::Muted));
    EXPECT_TRUE(tray.icon_shown());

    PostMessageW(tray.window(), WindowsTray::NOTIFICATION_MESSAGE, 1, WM_LBUTTONUP);
    for (int tries = 0; tries < 200 && show_thread == 0; ++tries) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_NE(show_thread.load(), 0U) << "the left click ran nothing";
    EXPECT_NE(show_thread.load(), GetCurrentThreadId());
}

// The shell as it is at login: it refuses the first adds (and modifies) and takes the icon once ready.
class ShellNotReadyYet {
  public:
    explicit ShellNotReadyYet(int refused) : refused_(refused) {}

    NotifyIconCall call() {
        return [this](DWORD message, NOTIFYICONDATAW* data) -> BOOL {
            if (message == NIM_ADD) {
                ++adds_;
            }
            if (message != NIM_DELETE && refused_ > 0) {
                if (message == NIM_ADD) {
                    --refused_;
                }
                SetLastError(ERROR_TIMEOUT);
                return FALSE;
            }
            return Shell_NotifyIconW(message, data);
        };
    }
    int adds() const { return adds_; }
    void refuse(int adds) { refused_ = adds; }

  private:
    std::atomic<int> refused_;
    std::atomic<int> adds_{0};
};

bool wait_for(const std::function<bool()>& done) {
    for (int tries = 0; tries < 300 && !done(); ++tries) {
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

TEST(TrayIconAddRetryTest, RefusedAddsAreTriedAgainUntilTheShellTakesTheIconThenTheTimerStops) {
    ShellNotReadyYet shell(3);
    WindowsTray tray(ui::tray_content(ui::TrayCommands{}), shell.call(), IconAddRetry{20, 60});
    EXPECT_FALSE(tray.icon_shown());
    EXPECT_TRUE(tray.add_retry_pending());
    ASSERT_TRUE(wait_for([&] { return tray.icon_shown(); })) << "no retry added the icon";
    EXPECT_EQ(shell.adds(), 4);
    EXPECT_FALSE(tray.add_retry_pending()) << "no timer once the icon shows";
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(shell.adds(), 4);
}

TEST(TrayIconAddRetryTest, TriesAreBoundedAndTheShellsAnnouncementStartsAFreshRound) {
    ShellNotReadyYet shell(1000);
    WindowsTray tray(ui::tray_content(ui::TrayCommands{}), shell.call(), IconAddRetry{10, 3});
    ASSERT_TRUE(wait_for([&] { return !tray.add_retry_pending(); })) << "the retry never gave up";
    EXPECT_EQ(shell.adds(), 4) << "the first add and three more";
    EXPECT_FALSE(tray.icon_shown());

    // Explorer started (or restarted) after all and says so; its first add fails, a retry takes.
    shell.refuse(1);
    SendMessageW(tray.window(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    ASSERT_TRUE(wait_for([&] { return tray.icon_shown(); }));
    EXPECT_EQ(shell.adds(), 6);
    EXPECT_FALSE(tray.add_retry_pending());
}

TEST(TrayViewTest, KeepsTheIconWhenTheShellAnnouncesItselfAgain) {
    WindowsTray tray(ui::tray_content(ui::TrayCommands{}));
    // The shell broadcasts this message when it creates the taskbar anew, which loses the icons
    // added before.
    SendMessageW(tray.window(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(tray.icon_shown());
}

// The process ends right after: the icon must be gone when the call returns, whichever thread asks, and the
// shell's later announcement must not bring it back.
TEST(TrayViewTest, RemovalBeforeExitTakesTheIconDownAtOnceFromAnyThreadAndForGood) {
    WindowsTray from_other_thread(ui::tray_content(ui::TrayCommands{}));
    ASSERT_TRUE(from_other_thread.icon_shown());
    from_other_thread.remove_before_exit();
    EXPECT_FALSE(from_other_thread.icon_shown());
    SendMessageW(from_other_thread.window(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    from_other_thread.set_image(ui::tray_image_for(MuteState::Open));
    EXPECT_FALSE(from_other_thread.icon_shown());

    // The tray's Exit item ends the process on the tray's own thread (here the default item stands in).
    std::atomic<bool> removed_on_own_thread = false;
    std::atomic<WindowsTray*> own = nullptr;
    ui::TrayContent content = ui::tray_content(ui::TrayCommands{
        .show =
            [&] {
                WindowsTray& self = *own.load();
                self.remove_before_exit();
                removed_on_own_thread = !self.icon_shown();
            },
        .check_for_updates = [] {},
        .exit = [] {},
    });
    WindowsTray tray(std::move(content));
    own = &tray;
    PostMessageW(tray.window(), WindowsTray::NOTIFICATION_MESSAGE, 1, WM_LBUTTONUP);
    for (int tries = 0; tries < 200 && !removed_on_own_thread; ++tries) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(removed_on_own_thread);
}

}  // namespace
}  // namespace tarvik::platform
