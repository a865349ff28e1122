#pragma once

#include <string>
#include <string_view>

namespace tarvik {

// The program's text files break lines with CR LF, whatever the system; in memory, text uses LF alone.
inline std::string with_crlf_line_breaks(std::string_view text) {
    std::string result;
    result.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        if (c == '\n') {
            result += '\r';
        }
        result += c;
    }
    return result;
}

}  // namespace tarvik
