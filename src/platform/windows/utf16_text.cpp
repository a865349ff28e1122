/*
 * Converts text between UTF-8 and UTF-16 through the Windows conversion calls. Both directions
 * work in two passes: the first call only measures the result, the second fills a string of
 * exactly that size. Empty input, input longer than an int can count and a failed measurement all
 * give an empty string.
 */
#include "platform/windows/utf16_text.h"

#include <windows.h>

#include <climits>

namespace tarvik::platform {

std::wstring utf8_to_utf16(std::string_view utf8) {
    if (utf8.empty() || utf8.size() > INT_MAX) {
        return {};
    }
    const int length = static_cast<int>(utf8.size());
    // With an explicit length no terminator is needed or counted, and embedded nulls are converted
    // like other characters. The two UTF-8 bytes of "é" give a length of 1 here.
    const int wide_length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    if (wide_length <= 0) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), wide_length);
    return wide;
}

std::string utf16_to_utf8(std::wstring_view utf16) {
    if (utf16.empty() || utf16.size() > INT_MAX) {
        return {};
    }
    const int length = static_cast<int>(utf16.size());
    // The last two arguments have to be null for CP_UTF8, or the call fails. A single UTF-16 unit
    // holding "é" measures as 2 bytes.
    const int narrow_length =
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, nullptr, 0, nullptr, nullptr);
    if (narrow_length <= 0) {
        return {};
    }
    std::string narrow(static_cast<std::size_t>(narrow_length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, narrow.data(), narrow_length, nullptr, nullptr);
    return narrow;
}

}  // namespace tarvik::platform
