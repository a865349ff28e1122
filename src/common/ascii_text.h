#pragma once

#include <string>
#include <string_view>

namespace tarvik {

// Case and white space of the ASCII letters alone: every other byte, those of UTF-8 sequences included, stays
// as it is, and the C locale functions are not used because the locale the desktop sets would change them.

[[nodiscard]] char lower_ascii(char c);
[[nodiscard]] char upper_ascii(char c);
[[nodiscard]] std::string lower_ascii(std::string_view text);
[[nodiscard]] std::string upper_ascii(std::string_view text);

// Without space, tab, line feed, vertical tab, form feed and carriage return at either end.
[[nodiscard]] std::string_view trim_ascii_white_space(std::string_view text);

// Without spaces and tabs at either end: the blanks that may stand around a name inside one line of text,
// where a line break is not padding but a fault of the text.
[[nodiscard]] std::string_view trim_ascii_blanks(std::string_view text);

}  // namespace tarvik
