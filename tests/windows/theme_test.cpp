#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "desktop_test_support.h"
#include "platform/windows/desktop/dark_theme_win32.h"
#include "platform/windows/desktop/main_window_win32.h"
#include "platform/windows/desktop/view_window.h"
#include "ui/color.h"
#include "ui/main_window.h"

namespace tarvik::platform {
namespace {

// A contrast theme whose colours are all different, so that a colour taken from the wrong one shows.
constexpr SystemColors CONTRAST_COLORS{
    .window = {0x00, 0x00, 0x01},
    .window_text = {0xFF, 0xFF, 0x02},
    .button_face = {0x00, 0x00, 0x03},
    .button_text = {0xFF, 0xFF, 0x04},
    .gray_text = {0x80, 0x80, 0x05},
    .highlight = {0x1A, 0xEB, 0x06},
    .highlight_text = {0x00, 0x00, 0x07},
};

TEST(ThemePaletteTest, DarkUnlessAContrastThemeIsOnThenEveryColourIsTheThemesOwn) {
    EXPECT_EQ(palette_for(SystemLook{false, CONTRAST_COLORS}), DARK_PALETTE)
        << "the system's colours of an ordinary theme are not ours";

    const Palette contrast = palette_for(SystemLook{true, CONTRAST_COLORS});
    struct Role {
        const char* name;
        ui::Rgb Palette::*element;
        ui::Rgb SystemColors::*system;
    };
    const Role roles[] = {
        {"window", &Palette::window, &SystemColors::window},
        {"text", &Palette::text, &SystemColors::window_text},
        {"disabled text", &Palette::disabled_text, &SystemColors::gray_text},
        {"edit background", &Palette::edit_background, &SystemColors::window},
        {"button", &Palette::button, &SystemColors::button_face},
        {"button text", &Palette::button_text, &SystemColors::button_text},
        {"pressed button", &Palette::button_pressed, &SystemColors::highlight},
        {"pressed button text", &Palette::button_pressed_text, &SystemColors::highlight_text},
        {"disabled button", &Palette::button_disabled, &SystemColors::button_face},
        {"border", &Palette::border, &SystemColors::button_text},
        {"focus border", &Palette::focus_border, &SystemColors::highlight},
        {"check mark", &Palette::check_mark, &SystemColors::window_text},
        {"progress bar", &Palette::progress_bar, &SystemColors::highlight},
    };
    for (const auto& role : roles) {
        EXPECT_EQ(contrast.*role.element, CONTRAST_COLORS.*role.system) << role.name;
    }
}

// The main window over a theme whose system look the test sets, switched while the window lives.
class ThemeFollowingTest : public ::testing::Test {
  protected:
    ThemeFollowingTest()
        : theme_([this] { return look_; }),
          window_(theme_, ui::main_window_content(), ui::MainWindowCommands{}),
          context_(CreateCompatibleDC(nullptr)),
          bitmap_(CreateCompatibleBitmap(GetDC(nullptr), 8, 8)) {
        SelectObject(context_, bitmap_);
    }
    ~ThemeFollowingTest() override {
        DeleteDC(context_);
        DeleteObject(bitmap_);
    }

    HWND window() { return testing::handle_of(window_); }
    HWND status_label() { return testing::children_of(window()).at(0); }

    // The colours the window gives its status label, as the label asks for them when it paints.
    std::pair<COLORREF, COLORREF> status_text_and_background() {
        SendMessageW(window(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(context_),
                     reinterpret_cast<LPARAM>(status_label()));
        return {GetTextColor(context_), GetBkColor(context_)};
    }

    // The colour the window's background is erased with.
    COLORREF erased_background() {
        SendMessageW(window(), WM_ERASEBKGND, reinterpret_cast<WPARAM>(context_), 0);
        return GetPixel(context_, 0, 0);
    }

    SystemLook look_{false, CONTRAST_COLORS};
    ViewWindowClass window_class_;
    DarkTheme theme_;
    WindowsMainWindow window_;
    HDC context_;
    HBITMAP bitmap_;
};

TEST_F(ThemeFollowingTest, ContrastThemeSwitchedOnAndOffWhileRunningIsFollowed) {
    window_.set_status("MUTED", ui::colors::RED);
    EXPECT_EQ(status_text_and_background(),
              std::pair(to_colorref(ui::colors::RED), to_colorref(DARK_PALETTE.window)));
    EXPECT_EQ(erased_background(), to_colorref(DARK_PALETTE.window));

    // The system announces a contrast theme with a colour change to every top-level window.
    look_.high_contrast = true;
    SendMessageW(window(), WM_SYSCOLORCHANGE, 0, 0);
    EXPECT_TRUE(theme_.high_contrast());
    EXPECT_EQ(status_text_and_background(),
              std::pair(to_colorref(CONTRAST_COLORS.window_text), to_colorref(CONTRAST_COLORS.window)));
    EXPECT_EQ(erased_background(), to_colorref(CONTRAST_COLORS.window));

    // Switched off again, announced as a setting change this time.
    look_.high_contrast = false;
    SendMessageW(window(), WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
    EXPECT_FALSE(theme_.high_contrast());
    EXPECT_EQ(status_text_and_background(),
              std::pair(to_colorref(ui::colors::RED), to_colorref(DARK_PALETTE.window)));
    EXPECT_EQ(erased_background(), to_colorref(DARK_PALETTE.window));
}

TEST_F(ThemeFollowingTest, OtherSettingChangesLeaveTheLookAlone) {
    look_.high_contrast = true;
    SendMessageW(window(), WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
    EXPECT_FALSE(theme_.high_contrast());
    EXPECT_EQ(erased_background(), to_colorref(DARK_PALETTE.window));
}

// The title bar's attribute as the window sets it, and the frame recalculations that follow: Windows 10
// draws the old title bar until the frame is recalculated.
class TitleBarTest : public ::testing::Test {
  protected:
    TitleBarTest()
        : theme_([this] { return look_; },
                 [this](HWND, DWORD attribute, const void* value, DWORD) -> HRESULT {
                     steps_.push_back(std::string(*static_cast<const BOOL*>(value) ? "dark " : "light ") +
                                      std::to_string(attribute));
                     return S_OK;
                 }),
          window_(theme_, ui::main_window_content(), ui::MainWindowCommands{}) {
        current_ = this;
        hook_ = SetWindowsHookExW(WH_CALLWNDPROC, &see_frame_change, nullptr, GetCurrentThreadId());
    }
    ~TitleBarTest() override {
        UnhookWindowsHookEx(hook_);
        current_ = nullptr;
    }

    static LRESULT CALLBACK see_frame_change(int code, WPARAM wparam, LPARAM lparam) {
        const auto& call = *reinterpret_cast<const CWPSTRUCT*>(lparam);
        if (code == HC_ACTION && call.message == WM_NCCALCSIZE && call.wParam == TRUE &&
            current_ != nullptr && call.hwnd == testing::handle_of(current_->window_)) {
            current_->steps_.push_back("frame");
        }
        return CallNextHookEx(nullptr, code, wparam, lparam);
    }

    static inline TitleBarTest* current_ = nullptr;
    SystemLook look_{false, CONTRAST_COLORS};
    std::vector<std::string> steps_;
    ViewWindowClass window_class_;
    DarkTheme theme_;
    WindowsMainWindow window_;
    HHOOK hook_ = nullptr;
};

TEST_F(TitleBarTest, EveryChangeOfTheLookSetsTheAttributeAgainThenRecalculatesTheFrame) {
    EXPECT_EQ(steps_, std::vector<std::string>{"dark 20"}) << "made dark";
    struct Change {
        const char* name;
        bool high_contrast;
        UINT message;
        WPARAM wparam;
        const char* attribute;
    };
    const Change changes[] = {
        {"contrast on, as a setting", true, WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, "light 20"},
        {"contrast off, as colours", false, WM_SYSCOLORCHANGE, 0, "dark 20"},
        {"contrast on, as a theme", true, WM_THEMECHANGED, 0, "light 20"},
        {"the theme again, contrast off", false, WM_THEMECHANGED, 0, "dark 20"},
    };
    for (const Change& change : changes) {
        steps_.clear();
        look_.high_contrast = change.high_contrast;
        SendMessageW(testing::handle_of(window_), change.message, change.wparam, 0);
        EXPECT_EQ(steps_, (std::vector<std::string>{change.attribute, "frame"})) << change.name;
    }
}

TEST(SystemLookTest, ReadsTheContrastSettingAndTheSystemColours) {
    HIGHCONTRASTW contrast{};
    contrast.cbSize = sizeof(contrast);
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(contrast), &contrast, 0));
    const SystemLook look = read_system_look();
    EXPECT_EQ(look.high_contrast, (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0);
    EXPECT_EQ(to_colorref(look.colors.window_text), GetSysColor(COLOR_WINDOWTEXT));
    EXPECT_EQ(to_colorref(look.colors.highlight), GetSysColor(COLOR_HIGHLIGHT));
}

}  // namespace
}  // namespace tarvik::platform
