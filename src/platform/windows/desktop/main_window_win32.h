#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "platform/windows/desktop/dark_theme_win32.h"
#include "platform/windows/desktop/dpi.h"
#include "platform/windows/desktop/view_window.h"
#include "ui/main_window.h"

namespace tarvik::platform {

// The heights and widths the main window's texts need at the window's DPI.
struct MainWindowMetrics {
    int status_height = 0;
    int info_height = 0;
    int button_text_height = 0;
    SIZE version_text{0, 0};
    int note_line_height = 0;
};

struct MainWindowPlacement {
    RECT status;
    RECT info;
    RECT settings;
    RECT exit;
    RECT check_updates;
    RECT version;
    RECT note;  // two lines under the info line
};

// The layout of ui::main_window_layout at `dpi`, in client coordinates: the status block from the top, the
// button row, "Check for Updates" and the version line from the bottom, the spacer between them.
MainWindowPlacement place_main_window(const MainWindowMetrics& metrics, UINT dpi);

// The main window: fixed client size, no maximise, closing only asks the core.
class WindowsMainWindow final : public ui::MainWindowView, public NativeWindow, private ViewWindow {
  public:
    static constexpr DWORD STYLE = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    static constexpr DWORD EX_STYLE = 0;

    // Hidden until show_and_raise(). Throws std::runtime_error when the window cannot be made.
    WindowsMainWindow(DarkTheme& theme, const ui::MainWindowContent& content,
                      ui::MainWindowCommands commands);

    void set_status(const std::string& text, std::optional<ui::Rgb> color) override;
    void set_info(const std::string& text) override;
    void set_info_tooltip(const std::string& text) override;
    // Windows reads the keyboard as a whole, so the desktop never binds the hotkeys: the line carries only
    // warnings (the command line cannot reach this instance). The tooltip is not shown.
    void set_binding_note(const ui::BindingNote& note) override;
    void hide() override;
    void minimize() override;
    void show_and_raise() override;
    HWND native_handle() const override { return window(); }

  private:
    enum ControlId { STATUS = 1, INFO, SETTINGS, EXIT, CHECK_UPDATES, VERSION, NOTE };

    void on_dpi_changed(const RECT& suggested) override;
    void on_command(int control_id, WORD notification) override;
    void on_draw_item(const DRAWITEMSTRUCT& item) override;
    COLORREF text_color(HWND control) const override;
    LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam) override;

    void make_fonts();
    void resize_to_client(POINT top_left);
    void lay_out();
    HWND control(ControlId id) const { return GetDlgItem(window(), id); }

    ui::MainWindowCommands commands_;
    ui::Rgb info_color_;
    ui::Rgb version_color_;
    std::optional<ui::Rgb> status_color_;
    ui::Rgb note_color_;
    Font status_font_;
    Font info_font_;
    Font button_font_;
    Font version_font_;
    Font note_font_;
    // Owned by the window, which destroys it with itself.
    HWND info_tooltip_ = nullptr;
    std::wstring info_tooltip_text_;
};

}  // namespace tarvik::platform
