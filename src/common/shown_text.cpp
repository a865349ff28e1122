#include "common/shown_text.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "common/utf8.h"

namespace tarvik {
namespace {

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";
constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";

}  // namespace

bool is_control_or_format(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    static constexpr std::pair<char32_t, char32_t> FORMAT[] = {
        {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
        {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
        {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
        {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
        {0xE0020, 0xE007F},
    };
    return std::any_of(std::begin(FORMAT), std::end(FORMAT),
                       [c](const auto& range) { return c >= range.first && c <= range.second; });
}

bool is_line_break(char32_t c) {
    return c == '\n' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

std::string shown_text(std::string_view text, std::size_t max_code_points, ShownLines lines) {
    std::string shown;
    shown.reserve(std::min(text.size(), max_code_points * 4));
    std::size_t code_points = 0;
    const auto add = [&](std::string_view piece) {
        if (code_points == max_code_points) {
            return false;
        }
        shown += piece;
        ++code_points;
        return true;
    };
    for (std::string_view rest = text; !rest.empty();) {
        const auto decoded = decode_utf8(rest);
        const std::size_t length = decoded ? decoded->length : 1;
        bool added = true;
        if (!decoded) {
            added = add(REPLACEMENT_CHARACTER);
        } else if (const char32_t c = decoded->code_point; c == '\r' && rest.size() > 1 && rest[1] == '\n') {
            // CR LF is one line break: the LF that follows gives it.
        } else if (is_line_break(c)) {
            added = add(lines == ShownLines::Kept ? "\n" : " ");
        } else if (c == '\t') {
            added = add(" ");
        } else if (!is_control_or_format(c)) {
            added = add(rest.substr(0, length));
        }
        if (!added) {
            shown += ELLIPSIS;
            break;
        }
        rest.remove_prefix(length);
    }
    return shown;
}

}  // namespace tarvik
