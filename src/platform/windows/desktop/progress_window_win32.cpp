#include "platform/windows/desktop/progress_window_win32.h"

#include <commctrl.h>
#include <uxtheme.h>

#include <algorithm>

#include "platform/windows/desktop/dialog_keys.h"
#include "platform/windows/utf16_text.h"

namespace tarvik::platform {
namespace {

namespace layout = ui::progress_window_layout;

// The bar's thickness, which the core leaves to the platform: the common progress bar's usual height at
// 96 DPI.
constexpr int BAR_THICKNESS = 15;

void place_centred(HWND control, int client_width, int top, int width, int height) {
    MoveWindow(control, (client_width - width) / 2, top, std::max(width, 0), std::max(height, 0), TRUE);
}

}  // namespace

WindowsProgressWindow::WindowsProgressWindow(DarkTheme& theme, HWND owner,
                                             const ui::ProgressWindowContent& content)
    : ViewWindow(theme), owner_(owner), percentage_color_(to_colorref(content.percentage_color)) {
    const UINT creation_dpi = owner == nullptr ? system_dpi() : window_dpi(owner);
    const SIZE client{scaled(layout::WINDOW_SIZE.width, creation_dpi),
                      scaled(layout::WINDOW_SIZE.height, creation_dpi)};
    create_window(EX_STYLE, utf8_to_utf16(content.title), STYLE, owner, POINT{CW_USEDEFAULT, CW_USEDEFAULT},
                  outer_size_for_client(client, STYLE, EX_STYLE, creation_dpi));
    apply_title_bar(window(), theme);
    take_dialog_keys(window());

    add_control(L"STATIC", utf8_to_utf16(content.label), SS_CENTER | SS_NOPREFIX, LABEL);
    const HWND bar = add_control(PROGRESS_CLASSW, L"", PBS_SMOOTH, BAR);
    // Without its visual style the bar takes the colours it is given.
    SetWindowTheme(bar, L"", L"");
    SendMessageW(bar, PBM_SETRANGE32, 0, layout::BAR_MAXIMUM);
    SendMessageW(bar, PBM_SETPOS, 0, 0);
    color_bar();
    add_control(L"STATIC", utf8_to_utf16(content.initial_percentage), SS_CENTER | SS_NOPREFIX, PERCENTAGE);

    if (dpi() != creation_dpi) {
        resize_to_content_size();
    }
    make_fonts();
    lay_out();
    // The grab: the owner takes no input while the window lives.
    if (owner_ != nullptr) {
        EnableWindow(owner_, FALSE);
    }
    ShowWindow(window(), SW_SHOW);
}

WindowsProgressWindow::~WindowsProgressWindow() {
    close();
}

void WindowsProgressWindow::close() {
    // The owner comes back before the window goes, so the system activates it rather than another program.
    if (owner_ != nullptr) {
        EnableWindow(owner_, TRUE);
        owner_ = nullptr;
    }
    destroy_window();
}

void WindowsProgressWindow::set_progress(int value, const std::string& text) {
    if (window() == nullptr) {
        return;
    }
    SendMessageW(control(BAR), PBM_SETPOS, static_cast<WPARAM>(std::clamp(value, 0, layout::BAR_MAXIMUM)), 0);
    SetWindowTextW(control(PERCENTAGE), utf8_to_utf16(text).c_str());
}

void WindowsProgressWindow::resize_to_content_size() {
    const SIZE outer = outer_size_for_client(
        SIZE{scaled(layout::WINDOW_SIZE.width, dpi()), scaled(layout::WINDOW_SIZE.height, dpi())}, STYLE,
        EX_STYLE, dpi());
    SetWindowPos(window(), nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void WindowsProgressWindow::make_fonts() {
    label_font_ = Font(layout::LABEL_FONT, dpi());
    ordinary_font_ = Font(ORDINARY_FONT, dpi());
    SendMessageW(control(LABEL), WM_SETFONT, reinterpret_cast<WPARAM>(label_font_.handle()), FALSE);
    SendMessageW(control(PERCENTAGE), WM_SETFONT, reinterpret_cast<WPARAM>(ordinary_font_.handle()), FALSE);
}

// Top down, each centred; labels as wide as the window so that a longer percentage stays centred.
void WindowsProgressWindow::lay_out() {
    const UINT density = dpi();
    RECT client{};
    GetClientRect(window(), &client);
    const int width = client.right;
    const int label_height = font_metrics(window(), label_font_.handle()).tmHeight;
    const int percentage_height = font_metrics(window(), ordinary_font_.handle()).tmHeight;

    int y = scaled(layout::LABEL_GAP_ABOVE, density);
    place_centred(control(LABEL), width, y, width, label_height);
    y += label_height + scaled(layout::LABEL_GAP_BELOW, density) + scaled(layout::BAR_GAP, density);
    const int bar_thickness = scaled(BAR_THICKNESS, density);
    place_centred(control(BAR), width, y, scaled(layout::BAR_LENGTH, density), bar_thickness);
    y += bar_thickness + scaled(layout::BAR_GAP, density);
    place_centred(control(PERCENTAGE), width, y, width, percentage_height);
}

void WindowsProgressWindow::on_dpi_changed(const RECT& suggested) {
    SetWindowPos(window(), nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    make_fonts();
    lay_out();
    InvalidateRect(window(), nullptr, TRUE);
}

void WindowsProgressWindow::color_bar() {
    const HWND bar = control(BAR);
    SendMessageW(bar, PBM_SETBARCOLOR, 0, static_cast<LPARAM>(to_colorref(theme().palette().progress_bar)));
    SendMessageW(bar, PBM_SETBKCOLOR, 0, static_cast<LPARAM>(to_colorref(theme().palette().edit_background)));
}

void WindowsProgressWindow::on_theme_changed() {
    color_bar();
}

COLORREF WindowsProgressWindow::text_color(HWND control_window) const {
    return control_window == control(PERCENTAGE) && !theme().high_contrast()
               ? percentage_color_
               : ViewWindow::text_color(control_window);
}

LRESULT WindowsProgressWindow::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
    // Escape comes from the dialog manager as IDCANCEL.
    if (message == WM_CLOSE || (message == WM_COMMAND && LOWORD(wparam) == IDCANCEL)) {
        close();
        return 0;
    }
    return ViewWindow::on_message(message, wparam, lparam);
}

}  // namespace tarvik::platform
