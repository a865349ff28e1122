#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/windows/desktop/dark_theme_win32.h"
#include "platform/windows/desktop/dpi.h"
#include "platform/windows/desktop/view_window.h"
#include "ui/settings_dialog.h"

namespace tarvik::platform {

// The settings dialog: an owned, resizable top-level window that disables its owner while it lives, its two
// pages in the one window (the page not shown has its controls hidden). It takes the keys of a dialog box on
// both pages: Tab and Shift+Tab go along the shown page's controls as the layout reads them, Enter is "Save
// & Apply" unless a row is recording (the key then belongs to the recording), Escape closes as the title
// bar's close button does.
class WindowsSettingsDialog final : public ui::SettingsDialogView, public NativeWindow, private ViewWindow {
  public:
    static constexpr DWORD STYLE = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_CLIPCHILDREN;
    static constexpr DWORD EX_STYLE = 0;

    // Shown at once. Throws std::runtime_error when the window cannot be made.
    WindowsSettingsDialog(DarkTheme& theme, HWND owner, const ui::SettingsDialogContent& content,
                          ui::SettingsDialogCommands commands);
    ~WindowsSettingsDialog() override;
    WindowsSettingsDialog(const WindowsSettingsDialog&) = delete;
    WindowsSettingsDialog& operator=(const WindowsSettingsDialog&) = delete;

    std::string entry_text(int row) override;
    void set_entry_text(int row, const std::string& text) override;
    void set_record_button(int row, const std::string& text, bool enabled) override;
    bool is_checked(int check_box) override;
    // Windows reads the keyboard as a whole: the desktop never binds the hotkeys, so it neither names their
    // keys nor takes them from other programs, and there is nothing to say under the rows.
    void set_hotkey_note(int /*row*/, const std::string& /*text*/) override {}
    void set_typing_warning(const std::string& /*text*/) override {}
    void set_more_warning(const std::string& /*text*/) override {}
    std::string delay_text() override;
    void show_page(ui::SettingsPage page) override;
    void close() override;
    HWND native_handle() const override { return window(); }

  private:
    // Control ids: one range per kind of control, the row or box index added.
    // Above IDOK and IDCANCEL, which stand for Enter and Escape.
    static constexpr int HOTKEYS_HEADING = 10;
    static constexpr int OPTIONS_HEADING = 11;
    static constexpr int SAVE = 12;
    static constexpr int MORE = 13;
    static constexpr int BACK = 14;
    static constexpr int MORE_HEADING = 15;
    static constexpr int PTT_HEADING = 16;
    static constexpr int DELAY_LABEL = 17;
    static constexpr int DELAY_ENTRY = 18;
    static constexpr int DELAY_UNIT = 19;
    static constexpr int ROW_LABEL = 100;
    static constexpr int ROW_ENTRY = 200;
    static constexpr int ROW_RECORD = 300;
    static constexpr int CHECK_BOX = 400;

    void on_dpi_changed(const RECT& suggested) override;
    void on_command(int control_id, WORD notification) override;
    void on_draw_item(const DRAWITEMSTRUCT& item) override;
    LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam) override;

    void add_hotkey_row(const ui::HotkeyRowContent& row, const std::string& record_text, int index);
    void make_fonts();
    void lay_out();
    // The first control of the shown page that takes the focus.
    HWND first_focus() const;
    void end_grab();
    bool is_recording() const;
    HWND control(int id) const { return GetDlgItem(window(), id); }

    HWND owner_;
    ui::SettingsDialogCommands commands_;
    std::size_t first_page_rows_;
    std::size_t row_count_;
    std::size_t first_page_boxes_;
    std::vector<bool> checked_;
    // The controls of each page, by id, for turning the pages.
    std::vector<int> main_page_;
    std::vector<int> more_page_;
    ui::SettingsPage page_ = ui::SettingsPage::Main;
    HWND last_focus_ = nullptr;
    Font heading_font_;
    Font entry_font_;
    Font ordinary_font_;
};

}  // namespace tarvik::platform
