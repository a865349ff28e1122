#include "platform/linux/system/text_codec_iconv.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <array>
#include <cerrno>
#include <utility>

#include "common/utf8.h"

namespace tarvik::platform {

namespace {

bool names_any_of(const std::string& codeset, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (strcasecmp(codeset.c_str(), name) == 0) return true;
    }
    return false;
}

std::string effective_codeset(std::string codeset) {
    if (names_any_of(codeset, {"ANSI_X3.4-1968", "ASCII", "US-ASCII"})) return "UTF-8";
    return codeset;
}

std::string codeset_of_environment() {
    // newlocale() reads the environment itself, so the answer does not depend on whether, or when, the
    // program has called setlocale().
    if (const locale_t from_environment = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
        std::string codeset = nl_langinfo_l(CODESET, from_environment);
        freelocale(from_environment);
        return codeset;
    }
    return nl_langinfo(CODESET);
}

// Nothing on any character that has no exact counterpart in `to`, and on input that is not valid `from`.
std::optional<std::string> convert(const char* to, const char* from, std::string_view input) {
    const iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;

    std::string input_copy(input);  // iconv takes a non-const input pointer
    char* in = input_copy.data();
    std::size_t in_left = input_copy.size();
    std::string output;
    std::array<char, 4096> chunk{};
    bool failed = false;
    bool flushing = false;
    while (!failed) {
        char* out = chunk.data();
        std::size_t out_left = chunk.size();
        // With no input left, one more call with a null input writes any shift sequence that a stateful
        // encoding needs to end in its initial state.
        const std::size_t result = flushing ? iconv(converter, nullptr, nullptr, &out, &out_left)
                                            : iconv(converter, &in, &in_left, &out, &out_left);
        output.append(chunk.data(), chunk.size() - out_left);
        if (result == static_cast<std::size_t>(-1)) {
            if (errno != E2BIG) failed = true;  // EILSEQ: unrepresentable or invalid; EINVAL: cut short
            continue;
        }
        // A non-zero count means characters were replaced by an approximation.
        if (result > 0) failed = true;
        if (flushing) break;
        flushing = true;
    }
    iconv_close(converter);
    if (failed) return std::nullopt;
    return output;
}

}  // namespace

LinuxTextCodec::LinuxTextCodec() : LinuxTextCodec(codeset_of_environment()) {}

LinuxTextCodec::LinuxTextCodec(std::string codeset)
    : codeset_(effective_codeset(std::move(codeset))), is_utf8_(names_any_of(codeset_, {"UTF-8", "UTF8"})) {}

// UTF-8 is checked here, strictly, and never converted to itself: iconv lets overlong forms and surrogates
// through when converting UTF-8 to UTF-8.
std::optional<std::string> LinuxTextCodec::utf8_to_file_encoding(std::string_view utf8) {
    if (!is_valid_utf8(utf8)) return std::nullopt;
    if (is_utf8_) return std::string(utf8);
    return convert(codeset_.c_str(), "UTF-8", utf8);
}

std::optional<std::string> LinuxTextCodec::file_encoding_to_utf8(std::string_view bytes) {
    if (is_utf8_) {
        if (!is_valid_utf8(bytes)) return std::nullopt;
        return std::string(bytes);
    }
    return convert("UTF-8", codeset_.c_str(), bytes);
}

}  // namespace tarvik::platform
