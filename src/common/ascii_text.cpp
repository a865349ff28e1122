#include "common/ascii_text.h"

namespace tarvik {
namespace {

constexpr std::string_view WHITE_SPACE = " \t\n\v\f\r";
constexpr std::string_view BLANKS = " \t";

std::string_view trim(std::string_view text, std::string_view padding) {
    const auto first = text.find_first_not_of(padding);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(padding);
    return text.substr(first, last - first + 1);
}

}  // namespace

char lower_ascii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char upper_ascii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string lower_ascii(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        c = lower_ascii(c);
    }
    return lowered;
}

std::string upper_ascii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        c = upper_ascii(c);
    }
    return upper;
}

std::string_view trim_ascii_white_space(std::string_view text) {
    return trim(text, WHITE_SPACE);
}

std::string_view trim_ascii_blanks(std::string_view text) {
    return trim(text, BLANKS);
}

}  // namespace tarvik
