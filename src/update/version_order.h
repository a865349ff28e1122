#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik::update {

// A release's version as the update service names it: an optional "v" or "V", dotted decimal numbers, an
// optional pre-release part after "-" and optional build data after "+" (ignored), as semantic versions
// write them. Missing trailing numbers count as 0, so 1.2 and 1.2.0 are the same version; a pre-release
// comes before its release (1.2.0-beta.2 < 1.2.0), and pre-releases compare part by part, numbers as
// numbers and below words.
struct Version {
    std::vector<std::string> numbers;      // decimal digits without leading zeros ("" is 0)
    std::vector<std::string> pre_release;  // empty for a release
};

// Nothing for any other text, or one longer than MAX_VERSION_TEXT.
[[nodiscard]] std::optional<Version> parse_version(std::string_view text);
inline constexpr std::size_t MAX_VERSION_TEXT = 256;

// Negative, zero or positive as `a` comes before, is the same as, or comes after `b`.
[[nodiscard]] int compare_versions(const Version& a, const Version& b);

// Whether `candidate` names a version after `installed`; false when either is not a version.
[[nodiscard]] bool is_newer_version(std::string_view candidate, std::string_view installed);

}  // namespace tarvik::update
