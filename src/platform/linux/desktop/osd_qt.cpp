#include "platform/linux/desktop/osd_qt.h"

#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/linux/desktop/qt_conversions.h"

namespace tarvik::platform::qt {

QtOsd::QtOsd(const ui::OsdContent& content) : window_(std::make_unique<QWidget>()) {
    // Qt::Tool keeps it off the taskbar.
    window_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                            Qt::WindowDoesNotAcceptFocus);
    window_->setAttribute(Qt::WA_ShowWithoutActivating);
    window_->setWindowOpacity(content.opacity);

    QPalette palette = window_->palette();
    palette.setColor(QPalette::Window, to_qcolor(content.background));
    palette.setColor(QPalette::WindowText, to_qcolor(content.text_color));
    window_->setPalette(palette);
    window_->setAutoFillBackground(true);

    auto* text = new QLabel(to_qstring(content.text));
    text->setObjectName(QStringLiteral("text"));
    text->setFont(to_qfont(content.font));
    text->setAlignment(Qt::AlignCenter);
    auto* column = new QVBoxLayout(window_.get());
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(text);

    window_->setGeometry(content.position.x, content.position.y, content.size.width, content.size.height);
    window_->show();
}

QtOsd::~QtOsd() = default;

}  // namespace tarvik::platform::qt
