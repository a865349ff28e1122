#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvik {

// Text that came from outside (an update server, the process at the other end of the command line) as a
// message box or a terminal may show it: nothing in it can reorder, hide or restyle what stands around it.

// Control characters (C0, DEL, C1) and the characters of Unicode's Format category (Cf): bidirectional
// controls, zero-width characters and the like.
[[nodiscard]] bool is_control_or_format(char32_t c);

// Line feed, carriage return, NEL and the Unicode line and paragraph separators.
[[nodiscard]] bool is_line_break(char32_t c);

// What a shown text keeps of the line breaks in `text`.
enum class ShownLines {
    One,   // each line break and tab becomes a space: one line, as a status or an error detail is
    Kept,  // each line break becomes one "\n" (CR LF counts once); a tab becomes a space
};

// `text` without control and format characters, each byte that is not part of valid UTF-8 as U+FFFD, and cut
// after `max_code_points` code points with "…" where it was cut. The result is valid UTF-8.
[[nodiscard]] std::string shown_text(std::string_view text, std::size_t max_code_points,
                                     ShownLines lines = ShownLines::One);

}  // namespace tarvik
