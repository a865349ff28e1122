#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace tarvik {

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF, no cut sequences.

struct Utf8Sequence {
    char32_t code_point;
    std::size_t length;  // in bytes, 1 to 4
};

// The sequence at the start of `bytes` (which is not empty); nothing when it is not valid UTF-8.
[[nodiscard]] std::optional<Utf8Sequence> decode_utf8(std::string_view bytes);

[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

}  // namespace tarvik
