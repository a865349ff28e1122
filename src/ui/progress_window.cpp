/*
 * Supplies the fixed texts and the percentage's colour for the progress window.
 */
#include "ui/progress_window.h"

namespace tarvik::ui {

ProgressWindowContent progress_window_content() {
    return {"Updating Tarvik", "Downloading update...", "0%", colors::VERSION_TEXT};
}

}  // namespace tarvik::ui
