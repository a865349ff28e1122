#include "platform/linux/desktop/message_boxes_qt.h"

#include <QMessageBox>
#include <QWidget>

#include "platform/linux/desktop/qt_conversions.h"
#include "platform/linux/desktop/window_view_qt.h"

namespace tarvik::platform::qt {
namespace {

QMessageBox::Icon icon_of(BoxKind kind) {
    switch (kind) {
        case BoxKind::Error:
            return QMessageBox::Critical;
        case BoxKind::Warning:
            return QMessageBox::Warning;
        case BoxKind::Information:
            return QMessageBox::Information;
        case BoxKind::YesNo:
            return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

QWidget* owner_widget(const ui::WindowView* owner) {
    const auto* qt_owner = dynamic_cast<const QtWindowView*>(owner);
    return qt_owner != nullptr ? qt_owner->widget() : nullptr;
}

}  // namespace

BoxAnswer QtMessageBoxes::show(BoxKind kind, const ui::WindowView* owner, const std::string& title,
                               const std::string& text) {
    const bool asks = kind == BoxKind::YesNo;
    QMessageBox box(icon_of(kind), to_qstring(title), to_qstring(text),
                    asks ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, owner_widget(owner));
    // Texts may carry what a server sent: never read as rich text (links, images, markup).
    box.setTextFormat(Qt::PlainText);
    if (asks) {
        // Escape and the title bar's close button both answer with the escape button.
        box.setEscapeButton(QMessageBox::No);
    }
    const int answer = box.exec();
    if (!asks) {
        return BoxAnswer::Ok;
    }
    return answer == QMessageBox::Yes ? BoxAnswer::Yes : BoxAnswer::No;
}

}  // namespace tarvik::platform::qt
