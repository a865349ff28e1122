#pragma once

#include <windows.h>

#include "platform/windows/unique_handle.h"
#include "ui/font.h"

namespace tarvik::platform {

// The pixel density rules every view follows: sizes are given at 96 DPI and scaled by the DPI of the window
// they are drawn in. The per-monitor functions are looked up at run time, so systems older than Windows 10
// 1607 fall back to the system DPI.
inline constexpr UINT BASE_DPI = 96;

UINT window_dpi(HWND window);
UINT system_dpi();
// The DPI of the monitor that holds the screen's origin.
UINT primary_monitor_dpi();

inline int scaled(int pixels_at_96_dpi, UINT dpi) {
    return MulDiv(pixels_at_96_dpi, static_cast<int>(dpi), static_cast<int>(BASE_DPI));
}

// The outer size of a window whose client area is `client` at `dpi` (already scaled).
SIZE outer_size_for_client(SIZE client, DWORD style, DWORD ex_style, UINT dpi);

// A font handle that deletes itself; one per font and DPI.
class Font {
  public:
    Font() = default;
    Font(const ui::FontSpec& spec, UINT dpi);

    HFONT handle() const { return handle_.get(); }

  private:
    UniqueHandle<HFONT, &DeleteObject> handle_;
};

// The size `text` needs in `font` on one line.
SIZE text_extent(HWND window, HFONT font, const wchar_t* text);
TEXTMETRICW font_metrics(HWND window, HFONT font);

}  // namespace tarvik::platform
