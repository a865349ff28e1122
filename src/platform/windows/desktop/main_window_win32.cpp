#include "platform/windows/desktop/main_window_win32.h"

#include <commctrl.h>

#include <utility>

#include "platform/windows/utf16_text.h"

namespace tarvik::platform {
namespace {

namespace layout = ui::main_window_layout;

RECT rect_at(int left, int top, int width, int height) {
    return RECT{left, top, left + width, top + height};
}

}  // namespace

MainWindowPlacement place_main_window(const MainWindowMetrics& metrics, UINT dpi) {
    const int client_width = scaled(layout::CLIENT_SIZE.width, dpi);
    const int client_height = scaled(layout::CLIENT_SIZE.height, dpi);
    const int left = scaled(layout::MARGIN_LEFT_RIGHT, dpi);
    const int width = client_width - 2 * left;
    const int top = scaled(layout::MARGIN_TOP_BOTTOM, dpi);
    const int bottom = client_height - top;
    const int button_height =
        metrics.button_text_height + 2 * scaled(layout::BIG_BUTTON_PADDING.vertical, dpi);

    MainWindowPlacement placement{};
    // The labels span the container and centre their text, which puts the text where a centred label of
    // natural width would be.
    placement.status = rect_at(left, top, width, metrics.status_height);
    placement.info = rect_at(left, placement.status.bottom + scaled(layout::STATUS_LABEL_GAP_BELOW, dpi),
                             width, metrics.info_height);
    placement.note = rect_at(left, placement.info.bottom + scaled(layout::BINDING_NOTE_GAP_ABOVE, dpi), width,
                             2 * metrics.note_line_height);

    placement.version =
        rect_at(left + (width - metrics.version_text.cx) / 2, bottom - metrics.version_text.cy,
                metrics.version_text.cx, metrics.version_text.cy);
    const int check_top = placement.version.top - scaled(layout::VERSION_GAP_ABOVE, dpi) - button_height;
    placement.check_updates = rect_at(left, check_top, width, button_height);
    const int row_top = check_top - scaled(layout::CHECK_UPDATES_GAP_ABOVE, dpi) - button_height;
    const int gap = scaled(layout::BUTTON_GAP, dpi);
    const int first_share = (width - gap) / 2;
    placement.settings = rect_at(left, row_top, first_share, button_height);
    placement.exit = rect_at(left + first_share + gap, row_top, width - gap - first_share, button_height);
    return placement;
}

WindowsMainWindow::WindowsMainWindow(DarkTheme& theme, const ui::MainWindowContent& content,
                                     ui::MainWindowCommands commands)
    : ViewWindow(theme),
      commands_(std::move(commands)),
      info_color_(content.info_color),
      version_color_(content.version_color),
      note_color_(content.info_color) {
    const UINT creation_dpi = system_dpi();
    const SIZE client{scaled(layout::CLIENT_SIZE.width, creation_dpi),
                      scaled(layout::CLIENT_SIZE.height, creation_dpi)};
    create_window(EX_STYLE, utf8_to_utf16(content.title), STYLE, nullptr, POINT{CW_USEDEFAULT, CW_USEDEFAULT},
                  outer_size_for_client(client, STYLE, EX_STYLE, creation_dpi));
    apply_title_bar(window(), theme);

    add_control(L"STATIC", utf8_to_utf16(content.initial_status), SS_CENTER | SS_NOPREFIX, STATUS);
    // SS_NOTIFY: a static control is transparent to the mouse otherwise, and its tooltip would never show.
    add_control(L"STATIC", L"", SS_CENTER | SS_NOPREFIX | SS_NOTIFY, INFO);
    add_control(L"BUTTON", utf8_to_utf16(content.settings_button), BS_OWNERDRAW | WS_TABSTOP, SETTINGS);
    add_control(L"BUTTON", utf8_to_utf16(content.exit_button), BS_OWNERDRAW | WS_TABSTOP, EXIT);
    add_control(L"BUTTON", utf8_to_utf16(content.check_updates_button), BS_OWNERDRAW | WS_TABSTOP,
                CHECK_UPDATES);
    add_control(L"STATIC", utf8_to_utf16(content.version_line), SS_CENTER | SS_NOPREFIX, VERSION);
    add_control(L"STATIC", L"", SS_CENTER | SS_NOPREFIX, NOTE);
    ShowWindow(control(NOTE), SW_HIDE);
    info_tooltip_ = CreateWindowExW(
        WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window(), nullptr, GetModuleHandleW(nullptr), nullptr);
    if (info_tooltip_ != nullptr) {
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof(tool);
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = window();
        tool.uId = reinterpret_cast<UINT_PTR>(control(INFO));
        tool.lpszText = info_tooltip_text_.data();
        SendMessageW(info_tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
        // A width limit makes the tooltip break its text at the line breaks.
        SendMessageW(info_tooltip_, TTM_SETMAXTIPWIDTH, 0, scaled(layout::CLIENT_SIZE.width, creation_dpi));
    }

    // The window may have opened on a monitor of another density than the system's.
    RECT outer{};
    GetWindowRect(window(), &outer);
    resize_to_client(POINT{outer.left, outer.top});
    make_fonts();
    lay_out();
}

void WindowsMainWindow::set_status(const std::string& text, std::optional<ui::Rgb> color) {
    status_color_ = color;
    SetWindowTextW(control(STATUS), utf8_to_utf16(text).c_str());
    // The colour is read when the label repaints; a same-text update must still show the new colour.
    InvalidateRect(control(STATUS), nullptr, TRUE);
}

void WindowsMainWindow::set_info(const std::string& text) {
    SetWindowTextW(control(INFO), utf8_to_utf16(text).c_str());
}

void WindowsMainWindow::set_info_tooltip(const std::string& text) {
    if (info_tooltip_ == nullptr) {
        return;  // a missing tooltip costs only the list it would have shown
    }
    info_tooltip_text_ = utf8_to_utf16(text);
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    tool.hwnd = window();
    tool.uId = reinterpret_cast<UINT_PTR>(control(INFO));
    tool.lpszText = info_tooltip_text_.data();
    SendMessageW(info_tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

void WindowsMainWindow::set_binding_note(const ui::BindingNote& note) {
    note_color_ = note.color;
    SetWindowTextW(control(NOTE), utf8_to_utf16(note.text).c_str());
    ShowWindow(control(NOTE), note.text.empty() ? SW_HIDE : SW_SHOWNA);
    InvalidateRect(control(NOTE), nullptr, TRUE);
}

void WindowsMainWindow::hide() {
    ShowWindow(window(), SW_HIDE);
}

void WindowsMainWindow::minimize() {
    ShowWindow(window(), SW_MINIMIZE);
}

void WindowsMainWindow::show_and_raise() {
    ShowWindow(window(), IsIconic(window()) ? SW_RESTORE : SW_SHOWNORMAL);
    SetForegroundWindow(window());
    BringWindowToTop(window());
}

void WindowsMainWindow::make_fonts() {
    status_font_ = Font(layout::HEADER_FONT, dpi());
    info_font_ = Font(layout::SUB_HEADER_FONT, dpi());
    button_font_ = Font(layout::BIG_BUTTON_FONT, dpi());
    version_font_ = Font(ORDINARY_FONT, dpi());
    note_font_ = Font(layout::BINDING_NOTE_FONT, dpi());
    const std::pair<ControlId, HFONT> fonts[] = {
        {STATUS, status_font_.handle()},
        {INFO, info_font_.handle()},
        {SETTINGS, button_font_.handle()},
        {EXIT, button_font_.handle()},
        {CHECK_UPDATES, button_font_.handle()},
        {VERSION, version_font_.handle()},
        {NOTE, note_font_.handle()},
    };
    for (const auto& [id, font] : fonts) {
        SendMessageW(control(id), WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
}

void WindowsMainWindow::resize_to_client(POINT top_left) {
    const SIZE client{scaled(layout::CLIENT_SIZE.width, dpi()), scaled(layout::CLIENT_SIZE.height, dpi())};
    const SIZE outer = outer_size_for_client(client, STYLE, EX_STYLE, dpi());
    SetWindowPos(window(), nullptr, top_left.x, top_left.y, outer.cx, outer.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void WindowsMainWindow::lay_out() {
    if (button_font_.handle() == nullptr) {
        return;  // sizing messages while the window is being built
    }
    MainWindowMetrics metrics;
    metrics.status_height = font_metrics(window(), status_font_.handle()).tmHeight;
    metrics.info_height = font_metrics(window(), info_font_.handle()).tmHeight;
    metrics.button_text_height = font_metrics(window(), button_font_.handle()).tmHeight;
    metrics.note_line_height = font_metrics(window(), note_font_.handle()).tmHeight;
    metrics.version_text =
        text_extent(window(), version_font_.handle(), control_text(control(VERSION)).c_str());
    const MainWindowPlacement placement = place_main_window(metrics, dpi());
    const std::pair<ControlId, RECT> places[] = {
        {STATUS, placement.status},
        {INFO, placement.info},
        {SETTINGS, placement.settings},
        {EXIT, placement.exit},
        {CHECK_UPDATES, placement.check_updates},
        {NOTE, placement.note},
        {VERSION, placement.version},
    };
    for (const auto& [id, rect] : places) {
        MoveWindow(control(id), rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
    }
}

void WindowsMainWindow::on_dpi_changed(const RECT& suggested) {
    // The suggested rectangle scales the frame too; the client area is set exactly instead, at its corner.
    resize_to_client(POINT{suggested.left, suggested.top});
    make_fonts();
    lay_out();
    InvalidateRect(window(), nullptr, TRUE);
}

void WindowsMainWindow::on_command(int control_id, WORD notification) {
    // Owner-drawn buttons report a quick second click as a double click; it is a click all the same.
    if (notification != BN_CLICKED && notification != BN_DOUBLECLICKED) {
        return;
    }
    switch (control_id) {
        case SETTINGS:
            commands_.open_settings();
            break;
        case EXIT:
            commands_.exit();
            break;
        case CHECK_UPDATES:
            commands_.check_for_updates();
            break;
        default:
            break;
    }
}

void WindowsMainWindow::on_draw_item(const DRAWITEMSTRUCT& item) {
    draw_push_button(item, reinterpret_cast<HFONT>(SendMessageW(item.hwndItem, WM_GETFONT, 0, 0)),
                     theme().palette());
}

COLORREF WindowsMainWindow::text_color(HWND control_window) const {
    // A contrast theme's users need its text colour on its background; the state still reads in the words.
    if (theme().high_contrast()) {
        return to_colorref(theme().palette().text);
    }
    const int id = GetDlgCtrlID(control_window);
    if (id == STATUS && status_color_) {
        return to_colorref(*status_color_);
    }
    if (id == INFO) {
        return to_colorref(info_color_);
    }
    if (id == VERSION) {
        return to_colorref(version_color_);
    }
    if (id == NOTE) {
        return to_colorref(note_color_);
    }
    return to_colorref(theme().palette().text);
}

LRESULT WindowsMainWindow::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_CLOSE) {
        commands_.close_requested();
        return 0;
    }
    if (message == WM_GETMINMAXINFO) {
        // Fixed in size even where something other than the frame asks for another (a window manager's
        // maximise under Wine, a tiling tool on Windows).
        auto& limits = *reinterpret_cast<MINMAXINFO*>(lparam);
        const SIZE outer = outer_size_for_client(
            SIZE{scaled(layout::CLIENT_SIZE.width, dpi()), scaled(layout::CLIENT_SIZE.height, dpi())}, STYLE,
            EX_STYLE, dpi());
        limits.ptMinTrackSize = limits.ptMaxTrackSize = limits.ptMaxSize = POINT{outer.cx, outer.cy};
        return 0;
    }
    return ViewWindow::on_message(message, wparam, lparam);
}

}  // namespace tarvik::platform
