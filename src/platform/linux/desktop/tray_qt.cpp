#include "platform/linux/desktop/tray_qt.h"

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <algorithm>
#include <cstddef>

#include "platform/linux/desktop/qt_conversions.h"

namespace tarvik::platform::qt {
namespace {

// More than the core's images (gray, red, green), so toggling never makes an icon anew.
constexpr std::size_t REMEMBERED_IMAGES = 4;

bool same_image(const ui::RgbImage& a, const ui::RgbImage& b) {
    return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

QIcon icon_from(const ui::RgbImage& image) {
    // copy(): the QImage only borrows the pixels.
    const QImage borrowed(image.pixels.data(), image.width, image.height, image.width * 3,
                          QImage::Format_RGB888);
    return QIcon(QPixmap::fromImage(borrowed.copy()));
}

}  // namespace

QtTray::QtTray(ui::TrayContent content)
    : content_(std::move(content)),
      menu_(std::make_unique<QMenu>()),
      icon_(std::make_unique<QSystemTrayIcon>()) {
    menu_->setTitle(to_qstring(content_.name));
    for (const auto& item : content_.menu) {
        QAction* action = menu_->addAction(to_control_text(item.text));
        QObject::connect(action, &QAction::triggered, [&item] {
            if (item.action) {
                item.action();
            }
        });
        if (item.is_default) {
            menu_->setDefaultAction(action);
        }
    }
    icon_->setIcon(icon_for(content_.image));
    icon_->setToolTip(to_qstring(content_.tooltip));
    icon_->setContextMenu(menu_.get());
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated,
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Trigger && menu_->defaultAction() != nullptr) {
                             menu_->defaultAction()->trigger();
                         }
                     });
    icon_->show();
}

QtTray::~QtTray() = default;

void QtTray::set_image(const ui::RgbImage& image) {
    icon_->setIcon(icon_for(image));
}

const QIcon& QtTray::icon_for(const ui::RgbImage& image) {
    const auto shown = std::find_if(shown_images_.begin(), shown_images_.end(),
                                    [&](const ShownImage& entry) { return same_image(entry.image, image); });
    if (shown != shown_images_.end()) {
        std::rotate(shown, shown + 1, shown_images_.end());
        return shown_images_.back().icon;
    }
    if (shown_images_.size() == REMEMBERED_IMAGES) {
        shown_images_.erase(shown_images_.begin());
    }
    shown_images_.push_back({image, icon_from(image)});
    return shown_images_.back().icon;
}

}  // namespace tarvik::platform::qt
