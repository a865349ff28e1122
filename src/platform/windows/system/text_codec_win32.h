#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/text_codec.h"

namespace tarvik::platform {

// Text files in an ANSI code page. A character the code page lacks is never replaced by a look-alike or a
// default character: the conversion gives nothing instead.
class WindowsTextCodec : public TextCodec {
  public:
    // The system's ANSI code page.
    WindowsTextCodec();
    // A given code page, such as 1252 or 932; 65001 is UTF-8.
    explicit WindowsTextCodec(unsigned code_page);

    unsigned code_page() const { return code_page_; }

    std::optional<std::string> utf8_to_file_encoding(std::string_view utf8) override;
    std::optional<std::string> file_encoding_to_utf8(std::string_view bytes) override;

  private:
    unsigned code_page_;
};

}  // namespace tarvik::platform
