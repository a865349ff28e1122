#pragma once

#include <windows.h>

#include <dwmapi.h>

#include <functional>
#include <string>

#include "platform/windows/unique_handle.h"
#include "ui/color.h"
#include "ui/font.h"

namespace tarvik::platform {

inline COLORREF to_colorref(ui::Rgb color) {
    return RGB(color.red, color.green, color.blue);
}

// Every colour the views draw with. The core leaves the look to each platform: here it is the program's
// dark one, or the user's high-contrast theme when one is on.
struct Palette {
    ui::Rgb window;
    ui::Rgb text;
    ui::Rgb disabled_text;
    ui::Rgb edit_background;
    ui::Rgb button;
    ui::Rgb button_text;
    ui::Rgb button_pressed;
    ui::Rgb button_pressed_text;
    ui::Rgb button_disabled;
    ui::Rgb border;
    ui::Rgb focus_border;
    ui::Rgb check_mark;
    // The filled part of a progress bar; its empty part is edit_background.
    ui::Rgb progress_bar;

    bool operator==(const Palette&) const = default;
};

inline constexpr Palette DARK_PALETTE{
    .window = {0x20, 0x20, 0x20},
    .text = {0xF0, 0xF0, 0xF0},
    .disabled_text = {0x80, 0x80, 0x80},
    .edit_background = {0x2D, 0x2D, 0x2D},
    .button = {0x3A, 0x3A, 0x3A},
    .button_text = {0xF0, 0xF0, 0xF0},
    .button_pressed = {0x55, 0x55, 0x55},
    .button_pressed_text = {0xF0, 0xF0, 0xF0},
    .button_disabled = {0x2A, 0x2A, 0x2A},
    .border = {0x60, 0x60, 0x60},
    .focus_border = {0x9A, 0x9A, 0x9A},
    .check_mark = {0xF0, 0xF0, 0xF0},
    .progress_bar = {0x9A, 0x9A, 0x9A},
};

// The system colours (GetSysColor) that a high-contrast theme sets and its users rely on.
struct SystemColors {
    ui::Rgb window;          // COLOR_WINDOW
    ui::Rgb window_text;     // COLOR_WINDOWTEXT
    ui::Rgb button_face;     // COLOR_BTNFACE
    ui::Rgb button_text;     // COLOR_BTNTEXT
    ui::Rgb gray_text;       // COLOR_GRAYTEXT
    ui::Rgb highlight;       // COLOR_HIGHLIGHT
    ui::Rgb highlight_text;  // COLOR_HIGHLIGHTTEXT
};

// What the system says about the look: whether a high-contrast theme is on, and its colours.
struct SystemLook {
    bool high_contrast = false;
    SystemColors colors{};
};

// The look now, from SPI_GETHIGHCONTRAST and GetSysColor.
SystemLook read_system_look();

// The dark palette, or in a high-contrast theme one made only of that theme's colours: each element in the
// pair the theme pairs it with (window text on window, button text on button face, highlight text on
// highlight), so that the user's contrast holds everywhere.
Palette palette_for(const SystemLook& look);

// The ordinary label and button font: the system's message font size in the family the core asks for.
inline constexpr ui::FontSpec ORDINARY_FONT{ui::UI_FONT_FAMILY, 9, false};
// The check box's square at 96 DPI.
inline constexpr int CHECK_BOX_SQUARE = 13;
inline constexpr int CHECK_BOX_TEXT_GAP = 5;

// DwmSetWindowAttribute, or a stand-in for it.
using SetWindowAttribute =
    std::function<HRESULT(HWND window, DWORD attribute, const void* value, DWORD size)>;

// The look every view draws with, and the brushes for it. One object per desktop; it follows the system when
// a view tells it the colours or the contrast setting changed.
class DarkTheme {
  public:
    explicit DarkTheme(std::function<SystemLook()> read_look = read_system_look,
                       SetWindowAttribute set_window_attribute = DwmSetWindowAttribute);
    DarkTheme(const DarkTheme&) = delete;
    DarkTheme& operator=(const DarkTheme&) = delete;

    // Reads the system's look again; new brushes only when the palette changed. Returns whether it did.
    bool follow_system();

    const Palette& palette() const { return palette_; }
    bool high_contrast() const { return high_contrast_; }
    HBRUSH window_brush() const { return window_brush_.get(); }
    HBRUSH edit_brush() const { return edit_brush_.get(); }
    const SetWindowAttribute& set_window_attribute() const { return set_window_attribute_; }

  private:
    void make_brushes();

    std::function<SystemLook()> read_look_;
    SetWindowAttribute set_window_attribute_;
    Palette palette_ = DARK_PALETTE;
    bool high_contrast_ = false;
    UniqueHandle<HBRUSH, &DeleteObject> window_brush_;
    UniqueHandle<HBRUSH, &DeleteObject> edit_brush_;
};

// A dark title bar where the system draws one (Windows 10 1809 and later), unless a high-contrast theme is
// on: its frame is the theme's, as the user chose. Elsewhere nothing changes.
void apply_title_bar(HWND window, const DarkTheme& theme);
// The same on a window already shown: Windows 10 keeps drawing the old title bar until the frame is
// recalculated, so it is made to be.
void reapply_title_bar(HWND window, const DarkTheme& theme);

// A window's or control's text as UTF-16.
std::wstring control_text(HWND control);

// Owner-drawn push button: face, border, text centred, with its pressed, disabled and focus states.
void draw_push_button(const DRAWITEMSTRUCT& item, HFONT font, const Palette& palette);

// Owner-drawn check box: the square at the left, ticked when `checked`, the text beside it.
void draw_check_box(const DRAWITEMSTRUCT& item, HFONT font, bool checked, UINT dpi, const Palette& palette);

}  // namespace tarvik::platform
