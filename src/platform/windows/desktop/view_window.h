#pragma once

#include <windows.h>

#include <string>

#include "platform/windows/desktop/dark_theme_win32.h"
#include "ui/window_view.h"

namespace tarvik::platform {

// What a Windows view gives its owned windows and message boxes: its window handle.
class NativeWindow {
  public:
    virtual HWND native_handle() const = 0;

  protected:
    ~NativeWindow() = default;
};

// The handle behind a view of this platform; nothing for no view or one of another kind.
HWND native_handle_of(const ui::WindowView* view);

// The one window class of every view, registered for as long as the object lives. It has no background
// brush: the views erase with the theme's current window brush, which changes with the system's look, so
// nothing light flashes before the first paint either.
class ViewWindowClass {
  public:
    static constexpr wchar_t NAME[] = L"TarvikView";

    ViewWindowClass();
    ~ViewWindowClass();
    ViewWindowClass(const ViewWindowClass&) = delete;
    ViewWindowClass& operator=(const ViewWindowClass&) = delete;
};

// The part every view window shares: messages routed to the object, child controls in the theme's colours,
// the theme and the window's DPI kept up to date. Subclasses build their controls and lay them out.
class ViewWindow {
  public:
    virtual ~ViewWindow();
    ViewWindow(const ViewWindow&) = delete;
    ViewWindow& operator=(const ViewWindow&) = delete;

    HWND window() const { return window_; }

  protected:
    explicit ViewWindow(DarkTheme& theme) : theme_(theme) {}

    // Creates the window with the shared class; throws std::runtime_error when it cannot.
    void create_window(DWORD ex_style, const std::wstring& title, DWORD style, HWND owner, POINT position,
                       SIZE size);
    void destroy_window();
    HWND add_control(const wchar_t* class_name, const std::wstring& text, DWORD style, int id);
    UINT dpi() const { return dpi_; }
    const DarkTheme& theme() const { return theme_; }

    // The window moved to a monitor of another density; `suggested` is the system's new window rectangle.
    virtual void on_dpi_changed(const RECT& suggested) = 0;
    virtual void on_command(int control_id, WORD notification) = 0;
    virtual void on_draw_item(const DRAWITEMSTRUCT& item) = 0;
    virtual COLORREF text_color(HWND control) const;
    // The theme's palette changed (the system's colours or its contrast setting); the window repaints after.
    virtual void on_theme_changed() {}
    // Everything else; the default hands it to DefWindowProc.
    virtual LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam);

  private:
    friend class ViewWindowClass;
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

    void follow_system_look();

    DarkTheme& theme_;
    HWND window_ = nullptr;
    UINT dpi_ = 96;
};

}  // namespace tarvik::platform
