#pragma once

#include <string>
#include <string_view>

namespace tarvik::platform {

// What a command line holds after the program's name, exactly as typed, its leading white space included;
// empty when nothing follows the name. The name ends as the C runtime reads it: at the first space or tab
// outside double quotes, which only toggle (a file name holds none).
std::wstring_view arguments_after_program_name(std::wstring_view command_line);

// The command line that starts `program` with the arguments of `own_command_line`. The arguments are
// passed on as typed, not parsed and quoted again, so the program reads the very same ones whatever their
// quotes and backslashes.
std::wstring forwarded_command_line(std::wstring_view program, std::wstring_view own_command_line);

// True when `arguments` (as arguments_after_program_name gives them) hold nothing but white space.
bool holds_no_argument(std::wstring_view arguments);

// The file `file_name` in the folder of `module_path` (a full path); empty when that names no folder, so
// that nothing is looked for in the current folder or along PATH.
std::wstring beside_module(std::wstring_view module_path, std::wstring_view file_name);

}  // namespace tarvik::platform
