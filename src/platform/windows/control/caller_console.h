#pragma once

namespace tarvik::platform {

// A GUI-subsystem program gets no console of its own. Run from a console with its output not redirected,
// what it writes to standard output and error goes nowhere; attaching to the console of the process that
// started it gives the command line's answer a place. Handles that lead somewhere already (a pipe, a file,
// the terminal Wine hands over) are kept as they are.
void attach_to_callers_console() noexcept;

}  // namespace tarvik::platform
