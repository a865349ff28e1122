#pragma once

#include <functional>
#include <string>

namespace tarvik::platform {

// Installs the process-wide handlers for failures that escape to the top of the main thread: C++ exceptions
// through std::set_terminate on every platform, and on Windows unhandled structured exceptions too. The
// handler gets the failure's {trace}: where it arose as far as the platform tells, then its kind and message,
// ending with a line break. The process ends with a non-zero exit code after the handler returns.
void install_crash_hooks(std::function<void(const std::string& trace)> handler);

}  // namespace tarvik::platform
