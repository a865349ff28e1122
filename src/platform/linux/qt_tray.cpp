#include "platform/linux/qt_tray.h"

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "platform/linux/qt_conversions.h"

namespace tarvik::platform::qt {
namespace {

// Rows are packed without padding, so the stride is passed explicitly: a width of 5 gives 15
// bytes, where QImage would otherwise assume rows aligned to 4 bytes, here 16.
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
    icon_->setIcon(icon_from(content_.image));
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

// Defined here, where QMenu and QSystemTrayIcon are complete types, as unique_ptr needs to delete
// them.
QtTray::~QtTray() = default;

void QtTray::set_image(const ui::RgbImage& image) {
    icon_->setIcon(icon_from(image));
}

}  // namespace tarvik::platform::qt
