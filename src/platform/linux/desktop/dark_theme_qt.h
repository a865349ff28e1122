#pragma once

namespace tarvik::platform::qt {

// Fusion with a dark palette for every window of the application, message boxes and menus included. Call
// once the QApplication exists. A missing style leaves Qt's default look: the program works either way.
void apply_dark_theme();

}  // namespace tarvik::platform::qt
