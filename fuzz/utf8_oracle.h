/*
 * Turns UTF-8 bytes into code points and back by hand, with no state kept between calls. The
 * validity test is the decoder with its text thrown away, so the two cannot disagree. The encoder
 * checks nothing: its bytes are well formed only for code points the decoder could have given.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvik::fuzz {

// An independent reading of UTF-8, after the table of well-formed byte sequences in the Unicode standard,
// to judge the program's texts by. Nothing when `bytes` is not well-formed UTF-8.
inline std::optional<std::u32string> decode_utf8(std::string_view bytes) {
    struct Form {
        unsigned char first_low, first_high, second_low, second_high;
        int length;
    };
    // Only the second byte has a range of its own. After 0xE0 and 0xF0 the raised lower bound
    // shuts out overlong forms, after 0xED the upper bound 0x9F shuts out surrogates, and after
    // 0xF4 the bound 0x8F stops at U+10FFFF. A first byte in no row, such as 0xC0 or 0xF5, is
    // refused.
    static constexpr Form FORMS[] = {
        {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3}, {0xE1, 0xEC, 0x80, 0xBF, 3},
        {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3}, {0xF0, 0xF0, 0x90, 0xBF, 4},
        {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
    };
    std::u32string text;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
        if (at(i) < 0x80) {
            text += static_cast<char32_t>(at(i++));
            continue;
        }
        const Form* form = nullptr;
        for (const Form& candidate : FORMS) {
            if (at(i) >= candidate.first_low && at(i) <= candidate.first_high) form = &candidate;
        }
        // The length is checked before the second byte is read, so a sequence cut off by the end
        // never reads past it.
        if (form == nullptr || i + static_cast<std::size_t>(form->length) > bytes.size()) return std::nullopt;
        if (at(i + 1) < form->second_low || at(i + 1) > form->second_high) return std::nullopt;
        // The mask keeps the payload bits of the first byte. For E2 82 AC the length is 3 and the
        // mask 0x0F: 0x2, then 0x82, then 0x20AC.
        char32_t code_point = at(i) & (0xFFu >> (form->length + 1));
        for (int k = 1; k < form->length; ++k) {
            const unsigned char next = at(i + static_cast<std::size_t>(k));
            if (next < 0x80 || next > 0xBF) return std::nullopt;
            code_point = (code_point << 6) | (next & 0x3Fu);
        }
        text += code_point;
        i += static_cast<std::size_t>(form->length);
    }
    return text;
}

inline bool is_utf8(std::string_view bytes) {
    return decode_utf8(bytes).has_value();
}

inline std::string encode_utf8(std::u32string_view text) {
    std::string bytes;
    for (const char32_t c : text) {
        if (c < 0x80) {
            bytes += static_cast<char>(c);
        } else if (c < 0x800) {
            bytes += static_cast<char>(0xC0 | (c >> 6));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            bytes += static_cast<char>(0xE0 | (c >> 12));
            bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            bytes += static_cast<char>(0xF0 | (c >> 18));
            bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return bytes;
}

}  // namespace tarvik::fuzz
