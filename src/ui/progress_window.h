#pragma once

#include <string>

#include "ui/color.h"
#include "ui/font.h"
#include "ui/window_view.h"

namespace tarvik::ui {

// The update download's progress window: fixed 340 x 130, owned by the main window and transient for it,
// holding the input grab while it is open when it can (the tray menu stays usable), dark theme. Top-down,
// each centred: the label (20 px above, 10 below), a determinate bar (5 px above and below), the
// percentage in its colour and the ordinary label font. Only the title bar's close button closes it; there
// is no cancel.
namespace progress_window_layout {
inline constexpr Size WINDOW_SIZE{340, 130};  // the inner area
inline constexpr FontSpec LABEL_FONT{UI_FONT_FAMILY, 10, false};
inline constexpr int LABEL_GAP_ABOVE = 20;
inline constexpr int LABEL_GAP_BELOW = 10;
inline constexpr int BAR_LENGTH = 280;
inline constexpr int BAR_MAXIMUM = 100;
inline constexpr int BAR_GAP = 5;  // above and below the bar
}  // namespace progress_window_layout

struct ProgressWindowContent {
    std::string title;
    std::string label;
    std::string initial_percentage;
    Rgb percentage_color;
};

ProgressWindowContent progress_window_content();

// The open window. UI thread only. After the user closed it, or after close(), every call does nothing.
class ProgressWindowView : public WindowView {
  public:
    // `value` on the bar (the bar shows at most its maximum) and `text` in the percentage label.
    virtual void set_progress(int value, const std::string& text) = 0;
    virtual void close() = 0;
};

}  // namespace tarvik::ui
