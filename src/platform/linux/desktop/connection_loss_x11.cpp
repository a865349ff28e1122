// Xlib's macros (Status, Bool, None, ...) break Qt's headers: this file includes no Qt header.
#include "platform/linux/desktop/connection_loss_x11.h"

#include <X11/Xlib.h>

#include <string>

#include "common/failure_description.h"
#include "platform/linux/system/fatal_failure.h"

namespace tarvik::platform {
namespace {

// Xlib keeps one I/O error handler for the whole process, and a plain function pointer is all it takes: the
// handler can only be process-wide. It must not return, or Xlib ends the process itself.
int on_x_connection_broken(Display* display) {
    std::string message = "the connection to the X server broke; the X server has gone away";
    if (const char* name = display != nullptr ? DisplayString(display) : nullptr; name != nullptr) {
        message += " (display " + std::string(name) + ")";
    }
    report_fatal_failure({X_CONNECTION_LOST, message});
}

}  // namespace

void end_process_when_x_connection_breaks() {
    XSetIOErrorHandler(on_x_connection_broken);
}

}  // namespace tarvik::platform
