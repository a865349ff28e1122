#include "platform/windows/desktop/desktop_win32.h"

#include <commctrl.h>

#include <utility>

#include "platform/windows/desktop/dpi.h"
#include "platform/windows/desktop/main_window_win32.h"
#include "platform/windows/desktop/osd_win32.h"
#include "platform/windows/desktop/progress_window_win32.h"
#include "platform/windows/desktop/settings_dialog_win32.h"
#include "platform/windows/desktop/tray_win32.h"

namespace tarvik::platform {
namespace {

// The views use plain controls and the progress bar; common controls 6 from the manifest still want their
// classes registered before the first window (message boxes draw with them). A failure leaves the older look.
void init_common_controls() {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS;
    InitCommonControlsEx(&controls);
}

}  // namespace

WindowsDesktop::WindowsDesktop() : window_class_() {
    init_common_controls();
}

std::unique_ptr<ui::MainWindowView> WindowsDesktop::make_main_window(const ui::MainWindowContent& content,
                                                                     ui::MainWindowCommands commands) {
    return std::make_unique<WindowsMainWindow>(theme_, content, std::move(commands));
}

std::unique_ptr<ui::TrayView> WindowsDesktop::make_tray(ui::TrayContent content) {
    return std::make_unique<WindowsTray>(std::move(content));
}

// Under per-monitor awareness the system metrics are the primary monitor's physical pixels.
ui::ScreenInfo WindowsDesktop::primary_screen() {
    return ui::ScreenInfo{
        .size = {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)},
        .scale = static_cast<double>(primary_monitor_dpi()) / BASE_DPI,
    };
}

std::unique_ptr<ui::OsdView> WindowsDesktop::open_osd(const ui::OsdContent& content) {
    return std::make_unique<WindowsOsd>(theme_, content);
}

std::unique_ptr<ui::SettingsDialogView> WindowsDesktop::open_settings_dialog(
    ui::MainWindowView& owner, const ui::SettingsDialogContent& content,
    ui::SettingsDialogCommands commands) {
    return std::make_unique<WindowsSettingsDialog>(theme_, native_handle_of(&owner), content,
                                                   std::move(commands));
}

std::unique_ptr<ui::ProgressWindowView> WindowsDesktop::open_progress_window(
    ui::MainWindowView& owner, const ui::ProgressWindowContent& content) {
    return std::make_unique<WindowsProgressWindow>(theme_, native_handle_of(&owner), content);
}

}  // namespace tarvik::platform
