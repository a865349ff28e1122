#pragma once

namespace tarvik::platform::qt {

// Qt's X11 connection (xcb) ends the process with exit(1) when it breaks, right after saying so in a
// warning; exit() would run the static destructors while the other threads still run. This makes that
// warning end the process through report_fatal_failure instead, as the loss of our own Xlib connections
// does. Other messages go on to the handler that was there before. Call before the application object is
// made, so that a connection lost at any time is covered; calling it again changes nothing.
void end_process_when_qt_display_breaks();

}  // namespace tarvik::platform::qt
