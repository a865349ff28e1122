#pragma once

#include <memory>

#include "platform/desktop.h"
#include "platform/windows/desktop/dark_theme_win32.h"
#include "platform/windows/desktop/message_boxes_win32.h"
#include "platform/windows/desktop/ui_loop_win32.h"
#include "platform/windows/desktop/view_window.h"

namespace tarvik::platform {

// The Win32 desktop: the UI loop, the message boxes and the views, which share one window class and one
// dark theme. Made on the thread that becomes the UI thread.
class WindowsDesktop final : public Desktop {
  public:
    // Throws std::runtime_error when the windows cannot be made (no desktop to attach to).
    WindowsDesktop();

    UiLoop& ui_loop() override { return ui_loop_; }
    MessageBoxes& message_boxes() override { return message_boxes_; }
    std::unique_ptr<ui::MainWindowView> make_main_window(const ui::MainWindowContent& content,
                                                         ui::MainWindowCommands commands) override;
    std::unique_ptr<ui::TrayView> make_tray(ui::TrayContent content) override;
    // The notification area is part of the shell: always there.
    bool has_system_tray() override { return true; }
    ui::ScreenInfo primary_screen() override;
    std::unique_ptr<ui::OsdView> open_osd(const ui::OsdContent& content) override;
    std::unique_ptr<ui::SettingsDialogView> open_settings_dialog(
        ui::MainWindowView& owner, const ui::SettingsDialogContent& content,
        ui::SettingsDialogCommands commands) override;
    std::unique_ptr<ui::ProgressWindowView> open_progress_window(
        ui::MainWindowView& owner, const ui::ProgressWindowContent& content) override;

  private:
    WindowsUiLoop ui_loop_;
    WindowsMessageBoxes message_boxes_;
    DarkTheme theme_;
    ViewWindowClass window_class_;
};

}  // namespace tarvik::platform
