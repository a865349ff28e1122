#include "platform/windows/desktop/view_window.h"

#include <stdexcept>

#include "platform/windows/desktop/dialog_keys.h"
#include "platform/windows/desktop/dpi.h"
#include "platform/windows/resources/resource_ids.h"

namespace tarvik::platform {

HWND native_handle_of(const ui::WindowView* view) {
    const auto* native = dynamic_cast<const NativeWindow*>(view);
    return native == nullptr ? nullptr : native->native_handle();
}

ViewWindowClass::ViewWindowClass() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = &ViewWindow::procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpszClassName = NAME;
    window_class.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(TARVIK_ICON_APP));
    if (RegisterClassExW(&window_class) == 0) {
        throw std::runtime_error("cannot register the window class of the program's windows");
    }
}

ViewWindowClass::~ViewWindowClass() {
    UnregisterClassW(NAME, GetModuleHandleW(nullptr));
}

ViewWindow::~ViewWindow() {
    destroy_window();
}

void ViewWindow::create_window(DWORD ex_style, const std::wstring& title, DWORD style, HWND owner,
                               POINT position, SIZE size) {
    const HWND created =
        CreateWindowExW(ex_style, ViewWindowClass::NAME, title.c_str(), style, position.x, position.y,
                        size.cx, size.cy, owner, nullptr, GetModuleHandleW(nullptr), this);
    if (created == nullptr) {
        throw std::runtime_error("cannot create a window");
    }
    dpi_ = window_dpi(window_);
}

void ViewWindow::destroy_window() {
    if (window_ != nullptr) {
        DestroyWindow(window_);
    }
}

HWND ViewWindow::add_control(const wchar_t* class_name, const std::wstring& text, DWORD style, int id) {
    return CreateWindowExW(0, class_name, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, window_,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr),
                           nullptr);
}

COLORREF ViewWindow::text_color(HWND /*control*/) const {
    return to_colorref(theme_.palette().text);
}

LRESULT ViewWindow::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_ERASEBKGND) {
        RECT client{};
        GetClientRect(window_, &client);
        FillRect(reinterpret_cast<HDC>(wparam), &client, theme_.window_brush());
        return TRUE;
    }
    return DefWindowProcW(window_, message, wparam, lparam);
}

// Every view hears the broadcast; the first to follow it makes the theme new, the others find it current.
// Each still repaints itself, its frame included (the title bar's colour), and hands the change to its
// controls, as common controls expect from their parent.
void ViewWindow::follow_system_look() {
    theme_.follow_system();
    if ((GetWindowLongPtrW(window_, GWL_STYLE) & WS_CAPTION) == WS_CAPTION) {
        reapply_title_bar(window_, theme_);
    }
    for (HWND child = GetWindow(window_, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        SendMessageW(child, WM_SYSCOLORCHANGE, 0, 0);
    }
    on_theme_changed();
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

// WM_NCCREATE brings the object in the creation parameters; the few messages before it (WM_GETMINMAXINFO)
// get the default handling.
LRESULT CALLBACK ViewWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* created =
            static_cast<ViewWindow*>(reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams);
        created->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    auto* view = reinterpret_cast<ViewWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (view == nullptr) {
        return DefWindowProcW(window, message, wparam, lparam);
    }
    return view->handle(message, wparam, lparam);
}

LRESULT ViewWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN: {
            const auto context = reinterpret_cast<HDC>(wparam);
            SetTextColor(context, text_color(reinterpret_cast<HWND>(lparam)));
            SetBkColor(context, to_colorref(theme_.palette().window));
            return reinterpret_cast<LRESULT>(theme_.window_brush());
        }
        case WM_CTLCOLOREDIT: {
            const auto context = reinterpret_cast<HDC>(wparam);
            SetTextColor(context, to_colorref(theme_.palette().text));
            SetBkColor(context, to_colorref(theme_.palette().edit_background));
            return reinterpret_cast<LRESULT>(theme_.edit_brush());
        }
        case WM_SYSCOLORCHANGE:
        case WM_THEMECHANGED:
            follow_system_look();
            return 0;
        case WM_SETTINGCHANGE:
            if (wparam == SPI_SETHIGHCONTRAST) {
                follow_system_look();
            }
            break;
        case WM_COMMAND:
            if (lparam != 0) {
                on_command(LOWORD(wparam), HIWORD(wparam));
                return 0;
            }
            break;
        case WM_DRAWITEM:
            on_draw_item(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
            return TRUE;
        case WM_DPICHANGED:
            dpi_ = HIWORD(wparam);
            on_dpi_changed(*reinterpret_cast<const RECT*>(lparam));
            return 0;
        case WM_NCDESTROY: {
            const HWND ending = window_;
            window_ = nullptr;
            SetWindowLongPtrW(ending, GWLP_USERDATA, 0);
            drop_dialog_keys(ending);
            return DefWindowProcW(ending, message, wparam, lparam);
        }
        default:
            break;
    }
    return on_message(message, wparam, lparam);
}

}  // namespace tarvik::platform
