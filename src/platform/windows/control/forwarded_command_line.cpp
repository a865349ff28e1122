#include "platform/windows/control/forwarded_command_line.h"

namespace tarvik::platform {

namespace {

bool is_blank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

}  // namespace

std::wstring_view arguments_after_program_name(std::wstring_view command_line) {
    bool quoted = false;
    std::size_t at = 0;
    for (; at < command_line.size(); ++at) {
        const wchar_t c = command_line[at];
        if (c == L'"') {
            quoted = !quoted;
        } else if (!quoted && is_blank(c)) {
            break;
        }
    }
    return command_line.substr(at);
}

std::wstring forwarded_command_line(std::wstring_view program, std::wstring_view own_command_line) {
    std::wstring line = L"\"";
    line += program;
    line += L'"';
    line += arguments_after_program_name(own_command_line);
    return line;
}

bool holds_no_argument(std::wstring_view arguments) {
    for (const wchar_t c : arguments) {
        if (!is_blank(c)) return false;
    }
    return true;
}

std::wstring beside_module(std::wstring_view module_path, std::wstring_view file_name) {
    const std::size_t folder_end = module_path.find_last_of(L"\\/");
    if (folder_end == std::wstring_view::npos) return {};
    std::wstring path(module_path.substr(0, folder_end + 1));
    path += file_name;
    return path;
}

}  // namespace tarvik::platform
