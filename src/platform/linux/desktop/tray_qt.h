#pragma once

#include <QIcon>
#include <memory>
#include <vector>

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
    // Nothing to do: the tray host drops the icon by itself when the process's connection to it closes (the
    // item's D-Bus name, or the embedded X window), however the process ends.
    void remove_before_exit() override {}

    QSystemTrayIcon& icon() { return *icon_; }
    QMenu& menu() { return *menu_; }

  private:
    // An image the tray has shown, with the icon made from it.
    struct ShownImage {
        ui::RgbImage image;
        QIcon icon;
    };

    const QIcon& icon_for(const ui::RgbImage& image);

    ui::TrayContent content_;
    // The icons of the last few images shown, the most recent last. Each time the tray draws an icon, Qt
    // keeps the pixmap scaled to the tray's size in its process-wide pixmap cache under a key of that icon's
    // own, and the entry stays after the icon is gone until the cache is full (10 MB). A new icon for every
    // change of state thus kept about 2 KB per toggle; the same icon again for the same image draws from
    // the entry it already has.
    std::vector<ShownImage> shown_images_;
    // The menu outlives the icon that shows it.
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
};

}  // namespace tarvik::platform::qt
