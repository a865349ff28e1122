#pragma once

#include <memory>

#include "platform/desktop.h"
#include "platform/linux/desktop/message_boxes_qt.h"
#include "platform/linux/desktop/ui_loop_qt.h"
#include "platform/linux/keys/dialog_key_events.h"

namespace tarvik::platform::qt {

// The Qt desktop: the QApplication (inside the UI loop), the dark theme and the program's windows. Make one,
// on the main thread.
class QtDesktop final : public Desktop {
  public:
    // With `dialog_keys`, every settings dialog also hands its key events to them: where the program sees no
    // keys outside its own windows, a hotkey recording reads them there.
    explicit QtDesktop(std::shared_ptr<DialogKeyEvents> dialog_keys = nullptr);

    UiLoop& ui_loop() override { return loop_; }
    MessageBoxes& message_boxes() override { return message_boxes_; }

    std::unique_ptr<ui::MainWindowView> make_main_window(const ui::MainWindowContent& content,
                                                         ui::MainWindowCommands commands) override;
    std::unique_ptr<ui::TrayView> make_tray(ui::TrayContent content) override;
    bool has_system_tray() override;
    // Qt's logical pixels: Qt scales windows to the display by itself.
    ui::ScreenInfo primary_screen() override;
    std::unique_ptr<ui::OsdView> open_osd(const ui::OsdContent& content) override;
    std::unique_ptr<ui::SettingsDialogView> open_settings_dialog(
        ui::MainWindowView& owner, const ui::SettingsDialogContent& content,
        ui::SettingsDialogCommands commands) override;
    std::unique_ptr<ui::ProgressWindowView> open_progress_window(
        ui::MainWindowView& owner, const ui::ProgressWindowContent& content) override;

  private:
    // Outlives the loop, and with it every key event that a dialog hands on.
    std::shared_ptr<DialogKeyEvents> dialog_keys_;
    LinuxUiLoop loop_;
    QtMessageBoxes message_boxes_;
};

}  // namespace tarvik::platform::qt
