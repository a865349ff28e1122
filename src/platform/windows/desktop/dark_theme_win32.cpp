#include "platform/windows/desktop/dark_theme_win32.h"

#include <dwmapi.h>

#include <string>
#include <utility>

#include "platform/windows/desktop/dpi.h"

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

void draw_text(HDC context, HFONT font, const std::wstring& text, RECT rect, ui::Rgb color, UINT format) {
    const HGDIOBJ previous = SelectObject(context, font);
    SetBkMode(context, TRANSPARENT);
    SetTextColor(context, to_colorref(color));
    DrawTextW(context, text.c_str(), static_cast<int>(text.size()), &rect, format | DT_NOPREFIX);
    SelectObject(context, previous);
}

ui::Rgb system_color(int index) {
    const COLORREF color = GetSysColor(index);
    return {GetRValue(color), GetGValue(color), GetBValue(color)};
}

}  // namespace

SystemLook read_system_look() {
    HIGHCONTRASTW contrast{};
    contrast.cbSize = sizeof(contrast);
    SystemLook look;
    look.high_contrast =
        SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(contrast), &contrast, 0) != FALSE &&
        (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
    look.colors = {
        .window = system_color(COLOR_WINDOW),
        .window_text = system_color(COLOR_WINDOWTEXT),
        .button_face = system_color(COLOR_BTNFACE),
        .button_text = system_color(COLOR_BTNTEXT),
        .gray_text = system_color(COLOR_GRAYTEXT),
        .highlight = system_color(COLOR_HIGHLIGHT),
        .highlight_text = system_color(COLOR_HIGHLIGHTTEXT),
    };
    return look;
}

Palette palette_for(const SystemLook& look) {
    if (!look.high_contrast) {
        return DARK_PALETTE;
    }
    const SystemColors& system = look.colors;
    return {
        .window = system.window,
        .text = system.window_text,
        .disabled_text = system.gray_text,
        .edit_background = system.window,
        .button = system.button_face,
        .button_text = system.button_text,
        .button_pressed = system.highlight,
        .button_pressed_text = system.highlight_text,
        .button_disabled = system.button_face,
        .border = system.button_text,
        .focus_border = system.highlight,
        .check_mark = system.window_text,
        .progress_bar = system.highlight,
    };
}

std::wstring control_text(HWND control) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(
        static_cast<std::size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return text;
}

DarkTheme::DarkTheme(std::function<SystemLook()> read_look, SetWindowAttribute set_window_attribute)
    : read_look_(std::move(read_look)), set_window_attribute_(std::move(set_window_attribute)) {
    const SystemLook look = read_look_();
    palette_ = palette_for(look);
    high_contrast_ = look.high_contrast;
    make_brushes();
}

bool DarkTheme::follow_system() {
    const SystemLook look = read_look_();
    const Palette palette = palette_for(look);
    if (palette == palette_ && look.high_contrast == high_contrast_) {
        return false;
    }
    palette_ = palette;
    high_contrast_ = look.high_contrast;
    // The views ask for the brushes at each paint, so the old ones are no longer in use here.
    make_brushes();
    return true;
}

void DarkTheme::make_brushes() {
    window_brush_.reset(CreateSolidBrush(to_colorref(palette_.window)));
    edit_brush_.reset(CreateSolidBrush(to_colorref(palette_.edit_background)));
}

void apply_title_bar(HWND window, const DarkTheme& theme) {
    const BOOL dark = theme.high_contrast() ? FALSE : TRUE;
    const SetWindowAttribute& set = theme.set_window_attribute();
    if (FAILED(set(window, DARK_MODE_ATTRIBUTE, &dark, sizeof(dark)))) {
        // Failure only means the light title bar stays.
        set(window, DARK_MODE_ATTRIBUTE_BEFORE_20H1, &dark, sizeof(dark));
    }
}

void reapply_title_bar(HWND window, const DarkTheme& theme) {
    apply_title_bar(window, theme);
    SetWindowPos(
        window, nullptr, 0, 0, 0, 0,
        SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_NOACTIVATE);
}

void draw_push_button(const DRAWITEMSTRUCT& item, HFONT font, const Palette& palette) {
    const bool disabled = (item.itemState & ODS_DISABLED) != 0;
    const bool pressed = (item.itemState & ODS_SELECTED) != 0;
    const bool focused = (item.itemState & ODS_FOCUS) != 0;
    const HDC context = item.hDC;
    RECT rect = item.rcItem;
    fill(context, rect,
         disabled  ? palette.button_disabled
         : pressed ? palette.button_pressed
                   : palette.button);
    frame(context, rect, focused ? palette.focus_border : palette.border);
    if (focused) {
        RECT inner = rect;
        InflateRect(&inner, -1, -1);
        frame(context, inner, palette.focus_border);
    }
    if (pressed) {
        OffsetRect(&rect, 1, 1);
    }
    draw_text(context, font, control_text(item.hwndItem), rect,
              disabled  ? palette.disabled_text
              : pressed ? palette.button_pressed_text
                        : palette.button_text,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void draw_check_box(const DRAWITEMSTRUCT& item, HFONT font, bool checked, UINT dpi, const Palette& palette) {
    const bool disabled = (item.itemState & ODS_DISABLED) != 0;
    const bool pressed = (item.itemState & ODS_SELECTED) != 0;
    const bool focused = (item.itemState & ODS_FOCUS) != 0;
    const HDC context = item.hDC;
    fill(context, item.rcItem, palette.window);

    const int square = scaled(CHECK_BOX_SQUARE, dpi);
    const int top = item.rcItem.top + (item.rcItem.bottom - item.rcItem.top - square) / 2;
    const RECT box{item.rcItem.left, top, item.rcItem.left + square, top + square};
    fill(context, box, pressed ? palette.button_pressed : palette.edit_background);
    frame(context, box, focused ? palette.focus_border : palette.border);
    if (checked) {
        // A tick of two strokes, scaled with the square.
        const int pen_width = scaled(2, dpi);
        const HPEN pen = CreatePen(PS_SOLID, pen_width,
                                   to_colorref(disabled ? palette.disabled_text : palette.check_mark));
        const HGDIOBJ previous = SelectObject(context, pen);
        const POINT tick[] = {{box.left + square * 3 / 13, box.top + square * 7 / 13},
                              {box.left + square * 5 / 13, box.top + square * 9 / 13},
                              {box.left + square * 10 / 13, box.top + square * 4 / 13}};
        Polyline(context, tick, 3);
        SelectObject(context, previous);
        DeleteObject(pen);
    }

    RECT text_rect = item.rcItem;
    text_rect.left = box.right + scaled(CHECK_BOX_TEXT_GAP, dpi);
    const std::wstring text = control_text(item.hwndItem);
    draw_text(context, font, text, text_rect, disabled ? palette.disabled_text : palette.text,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    if (focused && (item.itemState & ODS_NOFOCUSRECT) == 0) {
        RECT measured = text_rect;
        const HGDIOBJ previous = SelectObject(context, font);
        DrawTextW(context, text.c_str(), static_cast<int>(text.size()), &measured,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX);
        SelectObject(context, previous);
        const int text_height = measured.bottom - measured.top;
        measured.top = text_rect.top + (text_rect.bottom - text_rect.top - text_height) / 2;
        measured.bottom = measured.top + text_height;
        InflateRect(&measured, 1, 0);
        SetTextColor(context, to_colorref(palette.text));
        SetBkColor(context, to_colorref(palette.window));
        DrawFocusRect(context, &measured);
    }
}

}  // namespace tarvik::platform
