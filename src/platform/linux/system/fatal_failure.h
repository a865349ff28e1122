#pragma once

#include "common/failure_description.h"

namespace tarvik::platform {

// The kind of failure reported when the X server has gone away, whichever connection noticed.
inline constexpr char X_CONNECTION_LOST[] = "X11 Connection Lost";

// Ends the process for a failure that no code of ours can catch (the X server went away under a library
// that would otherwise end the process on its own, with the other threads still running): the failure goes
// to the crash-log handler that install_crash_hooks was given, exactly once for the whole process, and the
// process ends at once with the failure exit code, running no exit handlers or static destructors. Callable
// from any thread; never returns.
[[noreturn]] void report_fatal_failure(const FailureDescription& failure) noexcept;

}  // namespace tarvik::platform
