#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/text_codec.h"

namespace tarvik::platform {

// Text files in the locale's character encoding, converted with iconv.
//
// Under the C/POSIX locale the encoding is plain ASCII. There we read and write UTF-8 instead: a locale that
// was simply never configured (a service, a container, a minimal session) would otherwise make a single
// hand-typed "ö" throw away the whole settings file, and the crash log would lose every entry holding a
// non-ASCII character. UTF-8 is a superset of ASCII, so pure ASCII files behave the same either way.
class LinuxTextCodec : public TextCodec {
  public:
    // The encoding of the locale that the environment selects (LC_ALL, LC_CTYPE, LANG), whether or not
    // setlocale() has been called yet; the process's current locale when the environment names none that
    // is installed.
    LinuxTextCodec();

    // A named encoding, as iconv knows it ("ISO-8859-1", "UTF-8"). An encoding that iconv does not know
    // makes every conversion fail.
    explicit LinuxTextCodec(std::string codeset);

    // The encoding actually used, after the ASCII-means-UTF-8 rule.
    const std::string& codeset() const { return codeset_; }

    std::optional<std::string> utf8_to_file_encoding(std::string_view utf8) override;
    std::optional<std::string> file_encoding_to_utf8(std::string_view bytes) override;

  private:
    std::string codeset_;
    bool is_utf8_ = false;
};

}  // namespace tarvik::platform
