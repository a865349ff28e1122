#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <string>

#include "ui/color.h"
#include "ui/font.h"

// The core's texts, colours and fonts as Qt takes them.
namespace tarvik::platform::qt {

inline QString to_qstring(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// For buttons, check boxes and menu items, where Qt reads "&" as the mark of a keyboard shortcut: the text is
// shown as it is, and no shortcut comes with it.
inline QString to_control_text(const std::string& text) {
    return to_qstring(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

inline std::string to_std_string(const QString& text) {
    return text.toUtf8().toStdString();
}

inline QColor to_qcolor(ui::Rgb color) {
    return {color.red, color.green, color.blue};
}

// Fontconfig substitutes its nearest face when the family is not installed.
inline QFont to_qfont(const ui::FontSpec& spec) {
    QFont font(QString::fromUtf8(spec.family.data(), static_cast<qsizetype>(spec.family.size())));
    font.setPointSize(spec.points);
    font.setBold(spec.bold);
    return font;
}

}  // namespace tarvik::platform::qt
