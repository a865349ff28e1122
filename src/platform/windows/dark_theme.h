#pragma once

#include <windows.h>

#include <string>

#include "ui/color.h"
#include "ui/font.h"

namespace tarvik::platform {

inline COLORREF to_colorref(ui::Rgb color) {
    return RGB(color.red, color.green, color.blue);
}

// The program's dark look, which the core leaves to each platform: its colours and the ordinary label and
// button font. One object per desktop owns the brushes; every view draws with them.
namespace dark_palette {
inline constexpr ui::Rgb WINDOW{0x20, 0x20, 0x20};
inline constexpr ui::Rgb TEXT{0xF0, 0xF0, 0xF0};
inline constexpr ui::Rgb DISABLED_TEXT{0x80, 0x80, 0x80};
inline constexpr ui::Rgb EDIT_BACKGROUND{0x2D, 0x2D, 0x2D};
inline constexpr ui::Rgb BUTTON{0x3A, 0x3A, 0x3A};
inline constexpr ui::Rgb BUTTON_PRESSED{0x55, 0x55, 0x55};
inline constexpr ui::Rgb BUTTON_DISABLED{0x2A, 0x2A, 0x2A};
inline constexpr ui::Rgb BORDER{0x60, 0x60, 0x60};
inline constexpr ui::Rgb FOCUS_BORDER{0x9A, 0x9A, 0x9A};
inline constexpr ui::Rgb CHECK_MARK{0xF0, 0xF0, 0xF0};
// The filled part of a progress bar; its empty part is EDIT_BACKGROUND.
inline constexpr ui::Rgb PROGRESS_BAR{0x9A, 0x9A, 0x9A};
}  // namespace dark_palette

// The ordinary label and button font: the system's message font size in the family the core asks for.
inline constexpr ui::FontSpec ORDINARY_FONT{ui::UI_FONT_FAMILY, 9, false};
// The check box's square at 96 DPI.
inline constexpr int CHECK_BOX_SQUARE = 13;
inline constexpr int CHECK_BOX_TEXT_GAP = 5;

class DarkTheme {
  public:
    DarkTheme();
    ~DarkTheme();
    DarkTheme(const DarkTheme&) = delete;
    DarkTheme& operator=(const DarkTheme&) = delete;

    HBRUSH window_brush() const { return window_brush_; }
    HBRUSH edit_brush() const { return edit_brush_; }

  private:
    HBRUSH window_brush_;
    HBRUSH edit_brush_;
};

// A dark title bar where the system draws one (Windows 10 1809 and later); elsewhere nothing changes.
void apply_dark_title_bar(HWND window);

// A window's or control's text as UTF-16.
std::wstring control_text(HWND control);

// Owner-drawn push button: face, border, text centred, with its pressed, disabled and focus states.
void draw_push_button(const DRAWITEMSTRUCT& item, HFONT font);

// Owner-drawn check box: the square at the left, ticked when `checked`, the text beside it.
void draw_check_box(const DRAWITEMSTRUCT& item, HFONT font, bool checked, UINT dpi);

}  // namespace tarvik::platform
