/*
 * Paints push buttons and check boxes in the dark palette, asks the system for a dark title bar
 * and owns the two background brushes. Both draw functions take a DRAWITEMSTRUCT and work from
 * back to front: background, border, then the caption read from the control itself. They keep
 * nothing between calls, so each paint follows the item's state flags alone, plus `checked` for
 * the tick. The small helpers colour the device context's stock brush and thus create no brush to
 * free.
 */
#include "platform/windows/dark_theme.h"

#include <dwmapi.h>

#include <string>

#include "platform/windows/win32_dpi.h"

namespace tarvik::platform {
namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE is 20 from Windows 10 20H1 on; the 1809 to 1909 builds knew it as 19.
constexpr DWORD DARK_MODE_ATTRIBUTE = 20;
constexpr DWORD DARK_MODE_ATTRIBUTE_BEFORE_20H1 = 19;

void fill(HDC context, const RECT& rect, ui::Rgb color) {
    SetDCBrushColor(context, to_colorref(color));
    FillRect(context, &rect, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

void frame(HDC context, const RECT& rect, ui::Rgb color) {
    SetDCBrushColor(context, to_colorref(color));
    FrameRect(context, &rect, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

// Puts the font back but leaves the text colour and the transparent mode set, so later drawing
// must choose its own. DT_NOPREFIX shows an ampersand as it is.
void draw_text(HDC context, HFONT font, const std::wstring& text, RECT rect, ui::Rgb color, UINT format) {
    const HGDIOBJ previous = SelectObject(context, font);
    SetBkMode(context, TRANSPARENT);
    SetTextColor(context, to_colorref(color));
    DrawTextW(context, text.c_str(), static_cast<int>(text.size()), &rect, format | DT_NOPREFIX);
    SelectObject(context, previous);
}

}  // namespace

std::wstring control_text(HWND control) {
    // One extra character for the terminator; the resize then cuts to the count really copied,
    // which leaves it out.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(
        static_cast<std::size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return text;
}

DarkTheme::DarkTheme()
    : window_brush_(CreateSolidBrush(to_colorref(dark_palette::WINDOW))),
      edit_brush_(CreateSolidBrush(to_colorref(dark_palette::EDIT_BACKGROUND))) {}

// Handles from window_brush() and edit_brush() are dead after this, so the theme must outlive
// their users.
DarkTheme::~DarkTheme() {
    DeleteObject(window_brush_);
    DeleteObject(edit_brush_);
}

void apply_dark_title_bar(HWND window) {
    const BOOL dark = TRUE;
    if (FAILED(DwmSetWindowAttribute(window, DARK_MODE_ATTRIBUTE, &dark, sizeof(dark)))) {
        // Failure only means the light title bar stays.
        DwmSetWindowAttribute(window, DARK_MODE_ATTRIBUTE_BEFORE_20H1, &dark, sizeof(dark));
    }
}

void draw_push_button(const DRAWITEMSTRUCT& item, HFONT font) {
    const bool disabled = (item.itemState & ODS_DISABLED) != 0;
    const bool pressed = (item.itemState & ODS_SELECTED) != 0;
    const bool focused = (item.itemState & ODS_FOCUS) != 0;
    const HDC context = item.hDC;
    RECT rect = item.rcItem;
    // Disabled wins over pressed.
    fill(context, rect,
         disabled  ? dark_palette::BUTTON_DISABLED
         : pressed ? dark_palette::BUTTON_PRESSED
                   : dark_palette::BUTTON);
    frame(context, rect, focused ? dark_palette::FOCUS_BORDER : dark_palette::BORDER);
    if (focused) {
        RECT inner = rect;
        InflateRect(&inner, -1, -1);
        frame(context, inner, dark_palette::FOCUS_BORDER);
    }
    // Face and border are already painted, so only the caption shifts.
    if (pressed) {
        OffsetRect(&rect, 1, 1);
    }
    draw_text(context, font, control_text(item.hwndItem), rect,
              disabled ? dark_palette::DISABLED_TEXT : dark_palette::TEXT,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void draw_check_box(const DRAWITEMSTRUCT& item, HFONT font, bool checked, UINT dpi) {
    const bool disabled = (item.itemState & ODS_DISABLED) != 0;
    const bool pressed = (item.itemState & ODS_SELECTED) != 0;
    const bool focused = (item.itemState & ODS_FOCUS) != 0;
    const HDC context = item.hDC;
    // Clears the whole item first: DrawFocusRect inverts pixels, and a second one over the old
    // would erase it.
    fill(context, item.rcItem, dark_palette::WINDOW);

    const int square = scaled(CHECK_BOX_SQUARE, dpi);
    // Centred vertically: an item 20 high with a square of 13 puts the box 3 below the top.
    const int top = item.rcItem.top + (item.rcItem.bottom - item.rcItem.top - square) / 2;
    const RECT box{item.rcItem.left, top, item.rcItem.left + square, top + square};
    fill(context, box, pressed ? dark_palette::BUTTON_PRESSED : dark_palette::EDIT_BACKGROUND);
    frame(context, box, focused ? dark_palette::FOCUS_BORDER : dark_palette::BORDER);
    if (checked) {
        // A tick of two strokes, scaled with the square.
        const int pen_width = scaled(2, dpi);
        const HPEN pen =
            CreatePen(PS_SOLID, pen_width,
                      to_colorref(disabled ? dark_palette::DISABLED_TEXT : dark_palette::CHECK_MARK));
        const HGDIOBJ previous = SelectObject(context, pen);
        // Multiplying before dividing keeps the integer fractions: a square of 26 gives (6,14),
        // (10,18) and (20,8).
        const POINT tick[] = {{box.left + square * 3 / 13, box.top + square * 7 / 13},
                              {box.left + square * 5 / 13, box.top + square * 9 / 13},
                              {box.left + square * 10 / 13, box.top + square * 4 / 13}};
        Polyline(context, tick, 3);
        // A pen must be out of the context before it is deleted.
        SelectObject(context, previous);
        DeleteObject(pen);
    }

    RECT text_rect = item.rcItem;
    text_rect.left = box.right + scaled(CHECK_BOX_TEXT_GAP, dpi);
    const std::wstring text = control_text(item.hwndItem);
    draw_text(context, font, text, text_rect, disabled ? dark_palette::DISABLED_TEXT : dark_palette::TEXT,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    // ODS_NOFOCUSRECT hides just this rectangle; the box keeps its focus border.
    if (focused && (item.itemState & ODS_NOFOCUSRECT) == 0) {
        RECT measured = text_rect;
        const HGDIOBJ previous = SelectObject(context, font);
        // DT_CALCRECT only measures, and leaves the top where it was, so the rectangle is centred
        // by hand to match the drawn text.
        DrawTextW(context, text.c_str(), static_cast<int>(text.size()), &measured,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX);
        SelectObject(context, previous);
        const int text_height = measured.bottom - measured.top;
        measured.top = text_rect.top + (text_rect.bottom - text_rect.top - text_height) / 2;
        measured.bottom = measured.top + text_height;
        InflateRect(&measured, 1, 0);
        // draw_text may have left the disabled grey behind.
        SetTextColor(context, to_colorref(dark_palette::TEXT));
        SetBkColor(context, to_colorref(dark_palette::WINDOW));
        DrawFocusRect(context, &measured);
    }
}

}  // namespace tarvik::platform
