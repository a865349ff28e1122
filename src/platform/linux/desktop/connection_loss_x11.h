#pragma once

namespace tarvik::platform {

// Makes the loss of any Xlib connection of the process (the X server ended, or its socket broke) end the
// process through report_fatal_failure: one crash-log entry and the failure exit code. Without it Xlib
// prints a line and calls exit(), which runs the static destructors while the other threads still run.
// Idempotent; call it once an Xlib connection of ours is open.
void end_process_when_x_connection_breaks();

}  // namespace tarvik::platform
