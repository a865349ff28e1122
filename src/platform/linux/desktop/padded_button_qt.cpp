#include "platform/linux/desktop/padded_button_qt.h"

#include <QFontMetrics>
#include <QStyle>

namespace tarvik::platform::qt {

PaddedButton::PaddedButton(const QString& text, ui::Padding padding, QWidget* parent)
    : QPushButton(text, parent), padding_(padding) {}

QSize PaddedButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // The frame the style draws around the text comes on top of the padding.
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    return {metrics.horizontalAdvance(text()) + 2 * (padding_.horizontal + frame),
            metrics.height() + 2 * (padding_.vertical + frame)};
}

}  // namespace tarvik::platform::qt
