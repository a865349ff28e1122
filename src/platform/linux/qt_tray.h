#pragma once

#include <memory>

#include "ui/tray_icon.h"

class QMenu;
class QSystemTrayIcon;

namespace tarvik::platform::qt {

// QSystemTrayIcon with its context menu; the default item is drawn bold and is what a left click runs.
class QtTray final : public ui::TrayView {
  public:
    explicit QtTray(ui::TrayContent content);
    ~QtTray() override;

    QtTray(const QtTray&) = delete;
    QtTray& operator=(const QtTray&) = delete;

    void set_image(const ui::RgbImage& image) override;

    QSystemTrayIcon& icon() { return *icon_; }
    QMenu& menu() { return *menu_; }

  private:
    ui::TrayContent content_;
    // The menu outlives the icon that shows it.
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
};

}  // namespace tarvik::platform::qt
