#pragma once

#include <memory>

#include "platform/message_boxes.h"
#include "platform/ui_loop.h"
#include "ui/font.h"
#include "ui/main_window.h"
#include "ui/osd.h"
#include "ui/progress_window.h"
#include "ui/settings_dialog.h"
#include "ui/tray_icon.h"

namespace tarvik::platform {

// The desktop toolkit: it owns the UI loop and makes the program's windows, natively and in a dark theme.
// Made on the main thread, which becomes the UI thread; everything but ui_loop().post() runs there.
class Desktop {
  public:
    virtual ~Desktop() = default;

    virtual UiLoop& ui_loop() = 0;
    virtual MessageBoxes& message_boxes() = 0;

    // The main window, hidden until show_and_raise(); a failure of the dark theme is ignored inside.
    virtual std::unique_ptr<ui::MainWindowView> make_main_window(const ui::MainWindowContent& content,
                                                                 ui::MainWindowCommands commands) = 0;

    // The notification-area icon, showing once its loop runs (on Windows a thread of its own, started here).
    virtual std::unique_ptr<ui::TrayView> make_tray(ui::TrayContent content) = 0;

    // Whether the desktop has a system tray right now for the icon to show in. Some have none (a desktop
    // without a tray host or StatusNotifier extension); the icon then shows once one appears.
    virtual bool has_system_tray() = 0;

    // The primary display: its size in the pixels that windows are placed in, and how many of those make one
    // pixel at 96 DPI (1 where the toolkit scales by itself).
    virtual ui::ScreenInfo primary_screen() = 0;

    virtual std::unique_ptr<ui::OsdView> open_osd(const ui::OsdContent& content) = 0;

    // The settings dialog, owned by `owner` and holding the input grab while it exists.
    virtual std::unique_ptr<ui::SettingsDialogView> open_settings_dialog(
        ui::MainWindowView& owner, const ui::SettingsDialogContent& content,
        ui::SettingsDialogCommands commands) = 0;

    // The update download's progress window, owned by `owner`, with the input grab when it can be taken.
    virtual std::unique_ptr<ui::ProgressWindowView> open_progress_window(
        ui::MainWindowView& owner, const ui::ProgressWindowContent& content) = 0;
};

}  // namespace tarvik::platform
