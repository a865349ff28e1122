#pragma once

#include <windows.h>

#include "platform/windows/desktop/dark_theme_win32.h"
#include "platform/windows/desktop/dpi.h"
#include "platform/windows/desktop/view_window.h"
#include "ui/progress_window.h"

namespace tarvik::platform {

// The update download's progress window: owned, fixed in size, disabling its owner while it lives. The title
// bar's close button, or Escape, closes it at once; afterwards every call does nothing.
class WindowsProgressWindow final : public ui::ProgressWindowView, public NativeWindow, private ViewWindow {
  public:
    static constexpr DWORD STYLE = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    static constexpr DWORD EX_STYLE = 0;

    // Shown at once. Throws std::runtime_error when the window cannot be made.
    WindowsProgressWindow(DarkTheme& theme, HWND owner, const ui::ProgressWindowContent& content);
    ~WindowsProgressWindow() override;
    WindowsProgressWindow(const WindowsProgressWindow&) = delete;
    WindowsProgressWindow& operator=(const WindowsProgressWindow&) = delete;

    void set_progress(int value, const std::string& text) override;
    void close() override;
    HWND native_handle() const override { return window(); }

  private:
    // Above IDOK and IDCANCEL, which stand for Enter and Escape.
    static constexpr int LABEL = 10;
    static constexpr int BAR = 11;
    static constexpr int PERCENTAGE = 12;

    void on_dpi_changed(const RECT& suggested) override;
    void on_command(int /*control_id*/, WORD /*notification*/) override {}
    void on_draw_item(const DRAWITEMSTRUCT& /*item*/) override {}
    COLORREF text_color(HWND control) const override;
    void on_theme_changed() override;
    void color_bar();
    LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam) override;

    void make_fonts();
    void lay_out();
    void resize_to_content_size();
    HWND control(int id) const { return GetDlgItem(window(), id); }

    HWND owner_;
    COLORREF percentage_color_;
    Font label_font_;
    Font ordinary_font_;
};

}  // namespace tarvik::platform
