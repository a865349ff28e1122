#include "platform/linux/desktop/desktop_qt.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>
#include <stdexcept>
#include <utility>

#include "platform/linux/desktop/dark_theme_qt.h"
#include "platform/linux/desktop/main_window_qt.h"
#include "platform/linux/desktop/osd_qt.h"
#include "platform/linux/desktop/progress_window_qt.h"
#include "platform/linux/desktop/settings_dialog_qt.h"
#include "platform/linux/desktop/tray_qt.h"

namespace tarvik::platform::qt {
namespace {

QWidget& owned_by(ui::MainWindowView& owner) {
    auto* owner_window = dynamic_cast<QtWindowView*>(&owner);
    if (owner_window == nullptr || owner_window->widget() == nullptr) {
        throw std::logic_error("a dialog's owner is not a Qt window");
    }
    return *owner_window->widget();
}

}  // namespace

QtDesktop::QtDesktop(std::shared_ptr<DialogKeyEvents> dialog_keys) : dialog_keys_(std::move(dialog_keys)) {
    try {
        apply_dark_theme();
    } catch (...) {
        // The default look works as well.
    }
}

std::unique_ptr<ui::MainWindowView> QtDesktop::make_main_window(const ui::MainWindowContent& content,
                                                                ui::MainWindowCommands commands) {
    return std::make_unique<QtMainWindow>(content, std::move(commands));
}

std::unique_ptr<ui::TrayView> QtDesktop::make_tray(ui::TrayContent content) {
    return std::make_unique<QtTray>(std::move(content));
}

bool QtDesktop::has_system_tray() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

ui::ScreenInfo QtDesktop::primary_screen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return {};
    }
    return {{screen->size().width(), screen->size().height()}, 1.0};
}

std::unique_ptr<ui::OsdView> QtDesktop::open_osd(const ui::OsdContent& content) {
    return std::make_unique<QtOsd>(content);
}

std::unique_ptr<ui::SettingsDialogView> QtDesktop::open_settings_dialog(
    ui::MainWindowView& owner, const ui::SettingsDialogContent& content,
    ui::SettingsDialogCommands commands) {
    return std::make_unique<QtSettingsDialog>(owned_by(owner), content, std::move(commands),
                                              dialog_keys_.get());
}

std::unique_ptr<ui::ProgressWindowView> QtDesktop::open_progress_window(
    ui::MainWindowView& owner, const ui::ProgressWindowContent& content) {
    return std::make_unique<QtProgressWindow>(owned_by(owner), content);
}

}  // namespace tarvik::platform::qt
