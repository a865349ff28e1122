#include "platform/windows/desktop/tray_win32.h"

#include <cwchar>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/windows/utf16_text.h"

namespace tarvik::platform {
namespace {

constexpr wchar_t TRAY_WINDOW_CLASS[] = L"TarvikTray";
constexpr UINT ICON_ID = 1;
constexpr UINT REMOVE_ICON_MESSAGE = WM_APP + 2;
constexpr UINT_PTR ADD_RETRY_TIMER = 1;

void register_tray_class(WNDPROC procedure) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = TRAY_WINDOW_CLASS;
    // Several trays in one process (tests) share the class.
    if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        throw std::runtime_error("cannot register the tray's window class");
    }
}

}  // namespace

MenuHandle make_tray_menu(const std::vector<ui::TrayMenuItem>& items) {
    MenuHandle menu(CreatePopupMenu());
    for (std::size_t index = 0; index < items.size(); ++index) {
        const UINT command = FIRST_MENU_COMMAND + static_cast<UINT>(index);
        AppendMenuW(menu.get(), MF_STRING, command, utf8_to_utf16(items[index].text).c_str());
        if (items[index].is_default) {
            SetMenuDefaultItem(menu.get(), command, FALSE);
        }
    }
    return menu;
}

WindowsTray::WindowsTray(ui::TrayContent content, NotifyIconCall notify_icon, IconAddRetry retry)
    : content_(std::move(content)),
      notify_icon_(std::move(notify_icon)),
      retry_(retry),
      icon_(icon_from_image(content_.image)) {
    register_tray_class(&WindowsTray::procedure);
    std::promise<void> started;
    auto started_future = started.get_future();
    thread_ = std::thread([this, &started] { run(started); });
    try {
        started_future.get();
    } catch (...) {
        thread_.join();
        throw;
    }
}

WindowsTray::~WindowsTray() {
    PostMessageW(window_, WM_CLOSE, 0, 0);
    thread_.join();
}

void WindowsTray::run(std::promise<void>& started) {
    // A hidden top-level window, not a message-only one: only top-level windows get the shell's
    // "TaskbarCreated" broadcast after Explorer restarts.
    taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
    window_ = CreateWindowExW(WS_EX_TOOLWINDOW, TRAY_WINDOW_CLASS, utf8_to_utf16(content_.name).c_str(),
                              WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window_ == nullptr) {
        started.set_exception(std::make_exception_ptr(std::runtime_error("cannot create the tray's window")));
        return;
    }
    // An elevated copy would never hear the announcement: the shell runs at a lower integrity level, and
    // User Interface Privilege Isolation drops its messages to this window unless they are let through.
    if (taskbar_created_ != 0) {
        ChangeWindowMessageFilterEx(window_, taskbar_created_, MSGFLT_ALLOW, nullptr);
    }
    // The messages before this one (creation) need nothing of the tray.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    add_icon();
    started.set_value();

    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

NOTIFYICONDATAW WindowsTray::icon_data_locked(UINT flags) const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window_;
    data.uID = ICON_ID;
    data.uFlags = flags;
    data.uCallbackMessage = NOTIFICATION_MESSAGE;
    data.hIcon = icon_.get();
    const std::wstring tooltip = utf8_to_utf16(content_.tooltip);
    wcsncpy(data.szTip, tooltip.c_str(), std::size(data.szTip) - 1);
    return data;
}

bool WindowsTray::try_add_locked() {
    NOTIFYICONDATAW data = icon_data_locked(NIF_MESSAGE | NIF_ICON | NIF_TIP);
    icon_shown_ = notify_icon_(NIM_ADD, &data) != FALSE;
    if (!icon_shown_) {
        // An announcement while the shell still had the icon: it only needs the current look.
        icon_shown_ = notify_icon_(NIM_MODIFY, &data) != FALSE;
    }
    return icon_shown_;
}

void WindowsTray::stop_retry_locked() {
    if (retry_pending_) {
        KillTimer(window_, ADD_RETRY_TIMER);
        retry_pending_ = false;
    }
}

void WindowsTray::add_icon() {
    std::lock_guard lock(icon_lock_);
    if (removed_) {
        return;
    }
    if (try_add_locked()) {
        stop_retry_locked();
        return;
    }
    // A fresh round of tries, also after an announcement whose add failed.
    if (!retry_pending_ && retry_.attempts > 0) {
        attempts_left_ = retry_.attempts;
        retry_pending_ = SetTimer(window_, ADD_RETRY_TIMER, retry_.period_ms, nullptr) != 0;
    }
}

void WindowsTray::retry_add() {
    std::lock_guard lock(icon_lock_);
    if (removed_ || try_add_locked() || --attempts_left_ <= 0) {
        stop_retry_locked();
    }
}

void WindowsTray::delete_icon() {
    std::lock_guard lock(icon_lock_);
    stop_retry_locked();
    NOTIFYICONDATAW data = icon_data_locked(0);
    notify_icon_(NIM_DELETE, &data);
    icon_shown_ = false;
    removed_ = true;
}

void WindowsTray::remove_before_exit() {
    // From the tray's own thread this calls the window procedure directly, without the timeout.
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(window_, REMOVE_ICON_MESSAGE, 0, 0, SMTO_NORMAL | SMTO_ABORTIFHUNG, REMOVAL_WAIT_MS,
                        &ignored);
}

bool WindowsTray::icon_shown() {
    std::lock_guard lock(icon_lock_);
    return icon_shown_;
}

bool WindowsTray::add_retry_pending() {
    std::lock_guard lock(icon_lock_);
    return retry_pending_;
}

void WindowsTray::set_image(const ui::RgbImage& image) {
    IconHandle replaced = icon_from_image(image);
    std::lock_guard lock(icon_lock_);
    std::swap(icon_, replaced);
    if (removed_) {
        return;
    }
    NOTIFYICONDATAW data = icon_data_locked(NIF_ICON);
    notify_icon_(NIM_MODIFY, &data);
    // The old icon goes only now that the shell holds the new one.
}

LRESULT CALLBACK WindowsTray::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* tray = reinterpret_cast<WindowsTray*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (tray == nullptr) {
        return DefWindowProcW(window, message, wparam, lparam);
    }
    return tray->handle(message, wparam, lparam);
}

LRESULT WindowsTray::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == NOTIFICATION_MESSAGE) {
        // The classic notification protocol: lparam is the mouse message.
        switch (static_cast<UINT>(lparam)) {
            case WM_LBUTTONUP:
                run_default_item();
                break;
            case WM_RBUTTONUP:
                show_menu();
                break;
            default:
                break;
        }
        return 0;
    }
    if (message == REMOVE_ICON_MESSAGE) {
        delete_icon();
        return 0;
    }
    if (message == taskbar_created_ && taskbar_created_ != 0) {
        // Explorer restarted and forgot every icon.
        add_icon();
        return 0;
    }
    switch (message) {
        case WM_TIMER:
            if (wparam == ADD_RETRY_TIMER) {
                retry_add();
            }
            return 0;
        case WM_CLOSE:
            DestroyWindow(window_);
            return 0;
        case WM_DESTROY:
            delete_icon();
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window_, message, wparam, lparam);
    }
}

void WindowsTray::show_menu() {
    const MenuHandle menu = make_tray_menu(content_.menu);
    POINT cursor{};
    GetCursorPos(&cursor);
    // Without the foreground the menu would not close when the user clicks elsewhere; the WM_NULL after it
    // lets a second click on the icon open it again.
    SetForegroundWindow(window_);
    const auto command = static_cast<UINT>(TrackPopupMenu(
        menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, cursor.x, cursor.y, 0, window_, nullptr));
    PostMessageW(window_, WM_NULL, 0, 0);
    if (command >= FIRST_MENU_COMMAND && command - FIRST_MENU_COMMAND < content_.menu.size()) {
        run_item(command - FIRST_MENU_COMMAND);
    }
}

void WindowsTray::run_item(std::size_t index) {
    if (content_.menu[index].action) {
        content_.menu[index].action();
    }
}

void WindowsTray::run_default_item() {
    for (std::size_t index = 0; index < content_.menu.size(); ++index) {
        if (content_.menu[index].is_default) {
            run_item(index);
            return;
        }
    }
}

}  // namespace tarvik::platform
