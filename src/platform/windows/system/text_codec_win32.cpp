#include "platform/windows/system/text_codec_win32.h"

#include <windows.h>

#include <limits>

namespace tarvik::platform {

namespace {

// Strict: malformed input in `code_page` gives nothing.
std::optional<std::wstring> to_utf16(unsigned code_page, std::string_view bytes) {
    if (bytes.empty()) return std::wstring();
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
    const int byte_count = static_cast<int>(bytes.size());
    const int length =
        ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), byte_count, nullptr, 0);
    if (length <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), byte_count, wide.data(),
                              length) != length) {
        return std::nullopt;
    }
    return wide;
}

// Nothing when a character has no exact counterpart in `code_page`. UTF-8 takes neither the no-best-fit
// flag nor the used-default flag (the call fails with them), but it can represent everything anyway.
std::optional<std::string> from_utf16(unsigned code_page, const std::wstring& wide) {
    if (wide.empty()) return std::string();
    if (wide.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
    const int wide_count = static_cast<int>(wide.size());
    const bool is_utf8 = code_page == CP_UTF8;
    const DWORD flags = is_utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL used_default = FALSE;
    BOOL* used_default_out = is_utf8 ? nullptr : &used_default;

    const int length = ::WideCharToMultiByte(code_page, flags, wide.data(), wide_count, nullptr, 0, nullptr,
                                             used_default_out);
    if (length <= 0 || used_default) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(length), '\0');
    if (::WideCharToMultiByte(code_page, flags, wide.data(), wide_count, bytes.data(), length, nullptr,
                              used_default_out) != length ||
        used_default) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

WindowsTextCodec::WindowsTextCodec() : WindowsTextCodec(::GetACP()) {}

WindowsTextCodec::WindowsTextCodec(unsigned code_page) : code_page_(code_page) {}

std::optional<std::string> WindowsTextCodec::utf8_to_file_encoding(std::string_view utf8) {
    const std::optional<std::wstring> wide = to_utf16(CP_UTF8, utf8);
    if (!wide) return std::nullopt;
    return from_utf16(code_page_, *wide);
}

std::optional<std::string> WindowsTextCodec::file_encoding_to_utf8(std::string_view bytes) {
    const std::optional<std::wstring> wide = to_utf16(code_page_, bytes);
    if (!wide) return std::nullopt;
    return from_utf16(CP_UTF8, *wide);
}

}  // namespace tarvik::platform
