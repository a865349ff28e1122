#pragma once

#include <string>
#include <string_view>

namespace tarvik::platform {

// The program's own text is UTF-8; the wide Windows APIs take UTF-16. Invalid sequences become U+FFFD rather
// than failing: these texts are shown to the user or used as object names, never written back.
std::wstring utf8_to_utf16(std::string_view utf8);
std::string utf16_to_utf8(std::wstring_view utf16);

}  // namespace tarvik::platform
