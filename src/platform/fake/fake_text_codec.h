#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/text_codec.h"

namespace tarvik::fake {

// A file encoding that is UTF-8 itself: text passes through unchanged unless a switch makes that
// direction fail, as a character the code page lacks would.
class FakeTextCodec : public platform::TextCodec {
  public:
    bool fail_to_file = false;
    bool fail_from_file = false;

    std::optional<std::string> utf8_to_file_encoding(std::string_view utf8) override {
        if (fail_to_file) return std::nullopt;
        return std::string(utf8);
    }

    std::optional<std::string> file_encoding_to_utf8(std::string_view bytes) override {
        if (fail_from_file) return std::nullopt;
        return std::string(bytes);
    }
};

}  // namespace tarvik::fake
