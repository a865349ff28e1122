#pragma once

#include <windows.h>

#include <string>

#include "platform/windows/desktop/dark_theme_win32.h"
#include "platform/windows/desktop/dpi.h"
#include "platform/windows/desktop/view_window.h"
#include "ui/osd.h"

namespace tarvik::platform {

// One on-screen display: a translucent top-most popup that never takes the focus; the object owns it.
class WindowsOsd final : public ui::OsdView, private ViewWindow {
  public:
    static constexpr DWORD STYLE = WS_POPUP;
    static constexpr DWORD EX_STYLE = WS_EX_LAYERED | WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;

    // Shown at once, at the content's position and size in physical pixels.
    WindowsOsd(DarkTheme& theme, const ui::OsdContent& content);

    using ViewWindow::window;

  private:
    void on_dpi_changed(const RECT& suggested) override;
    void on_command(int /*control_id*/, WORD /*notification*/) override {}
    void on_draw_item(const DRAWITEMSTRUCT& /*item*/) override {}
    LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam) override;
    void paint();

    std::wstring text_;
    ui::Rgb text_color_;
    ui::Rgb background_;
    ui::FontSpec font_spec_;
    Font font_;
};

}  // namespace tarvik::platform
