#include "platform/windows/desktop/osd_win32.h"

#include <algorithm>
#include <cmath>

#include "platform/windows/utf16_text.h"

namespace tarvik::platform {

WindowsOsd::WindowsOsd(DarkTheme& theme, const ui::OsdContent& content)
    : ViewWindow(theme),
      text_(utf8_to_utf16(content.text)),
      text_color_(content.text_color),
      background_(content.background),
      font_spec_(content.font) {
    create_window(EX_STYLE, L"", STYLE, nullptr, POINT{content.position.x, content.position.y},
                  SIZE{content.size.width, content.size.height});
    font_ = Font(font_spec_, dpi());
    const auto alpha = static_cast<BYTE>(std::lround(std::clamp(content.opacity, 0.0, 1.0) * 255.0));
    SetLayeredWindowAttributes(window(), 0, alpha, LWA_ALPHA);
    ShowWindow(window(), SW_SHOWNOACTIVATE);
}

void WindowsOsd::on_dpi_changed(const RECT& /*suggested*/) {
    // The place and size are the core's, in physical pixels; only the font follows the new density.
    font_ = Font(font_spec_, dpi());
    InvalidateRect(window(), nullptr, TRUE);
}

LRESULT WindowsOsd::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_MOUSEACTIVATE:
            return MA_NOACTIVATE;
        case WM_ERASEBKGND:
            return TRUE;  // paint() fills the whole window
        case WM_PAINT:
            paint();
            return 0;
        default:
            return ViewWindow::on_message(message, wparam, lparam);
    }
}

void WindowsOsd::paint() {
    PAINTSTRUCT painting{};
    const HDC context = BeginPaint(window(), &painting);
    RECT client{};
    GetClientRect(window(), &client);
    // In a contrast theme the state shows in its colours; the words still tell it.
    const bool contrast = theme().high_contrast();
    SetDCBrushColor(context, to_colorref(contrast ? theme().palette().window : background_));
    FillRect(context, &client, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    const HGDIOBJ previous = SelectObject(context, font_.handle());
    SetBkMode(context, TRANSPARENT);
    SetTextColor(context, to_colorref(contrast ? theme().palette().text : text_color_));
    DrawTextW(context, text_.c_str(), static_cast<int>(text_.size()), &client,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(context, previous);
    EndPaint(window(), &painting);
}

}  // namespace tarvik::platform
