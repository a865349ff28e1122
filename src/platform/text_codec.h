#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvik::platform {

// Conversion between UTF-8 (the program's own text) and the system's text-file encoding: the ANSI code
// page on Windows, the locale's encoding on Linux.
class TextCodec {
  public:
    virtual ~TextCodec() = default;

    // Nothing when the text holds a character the file encoding cannot represent.
    virtual std::optional<std::string> utf8_to_file_encoding(std::string_view utf8) = 0;

    // Nothing when the bytes are not valid in the file encoding.
    virtual std::optional<std::string> file_encoding_to_utf8(std::string_view bytes) = 0;
};

}  // namespace tarvik::platform
