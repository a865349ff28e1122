#include "update/version_order.h"

#include <algorithm>

namespace tarvik::update {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), is_digit);
}

// The dot-separated parts of `text`; nothing when one of them is empty or holds a character not allowed.
template <typename Allowed>
std::optional<std::vector<std::string>> dotted_parts(std::string_view text, Allowed allowed) {
    std::vector<std::string> parts;
    while (true) {
        const std::size_t dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        if (part.empty() || !std::all_of(part.begin(), part.end(), allowed)) {
            return std::nullopt;
        }
        parts.emplace_back(part);
        if (dot == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(dot + 1);
    }
}

std::string without_leading_zeros(std::string_view digits) {
    const std::size_t first = std::min(digits.find_first_not_of('0'), digits.size());
    return std::string(digits.substr(first));
}

// Decimal numbers of any length, without leading zeros.
int compare_numbers(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    return a.compare(b) < 0 ? -1 : a == b ? 0 : 1;
}

int compare_pre_release_part(const std::string& a, const std::string& b) {
    const bool a_number = all_digits(a);
    const bool b_number = all_digits(b);
    if (a_number && b_number) {
        return compare_numbers(without_leading_zeros(a), without_leading_zeros(b));
    }
    if (a_number != b_number) {
        return a_number ? -1 : 1;
    }
    return a.compare(b) < 0 ? -1 : a == b ? 0 : 1;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
    if (text.size() > MAX_VERSION_TEXT) {
        return std::nullopt;
    }
    if (text.starts_with('v') || text.starts_with('V')) {
        text.remove_prefix(1);
    }
    if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
        if (!dotted_parts(text.substr(plus + 1), is_identifier_char)) {
            return std::nullopt;
        }
        text = text.substr(0, plus);
    }
    Version version;
    if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
        auto pre_release = dotted_parts(text.substr(dash + 1), is_identifier_char);
        if (!pre_release) {
            return std::nullopt;
        }
        version.pre_release = std::move(*pre_release);
        text = text.substr(0, dash);
    }
    const auto numbers = dotted_parts(text, is_digit);
    if (!numbers) {
        return std::nullopt;
    }
    for (const std::string& number : *numbers) {
        version.numbers.push_back(without_leading_zeros(number));
    }
    return version;
}

int compare_versions(const Version& a, const Version& b) {
    const std::size_t count = std::max(a.numbers.size(), b.numbers.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& x = i < a.numbers.size() ? a.numbers[i] : std::string();
        const std::string& y = i < b.numbers.size() ? b.numbers[i] : std::string();
        if (const int order = compare_numbers(x, y); order != 0) {
            return order;
        }
    }
    if (a.pre_release.empty() || b.pre_release.empty()) {
        return a.pre_release.empty() == b.pre_release.empty() ? 0 : a.pre_release.empty() ? 1 : -1;
    }
    const std::size_t common = std::min(a.pre_release.size(), b.pre_release.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (const int order = compare_pre_release_part(a.pre_release[i], b.pre_release[i]); order != 0) {
            return order;
        }
    }
    return a.pre_release.size() == b.pre_release.size()  ? 0
           : a.pre_release.size() < b.pre_release.size() ? -1
                                                         : 1;
}

bool is_newer_version(std::string_view candidate, std::string_view installed) {
    const auto newer = parse_version(candidate);
    const auto older = parse_version(installed);
    return newer && older && compare_versions(*newer, *older) > 0;
}

}  // namespace tarvik::update
