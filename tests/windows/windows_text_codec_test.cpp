#include "platform/windows/system/text_codec_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <ostream>
#include <string>

namespace tarvik::platform {
namespace {

// Serves both tables; a case type needs only a name that is unique and made of letters, digits and
// underscores, as GoogleTest requires.
template <class Case>
std::string case_name(const testing::TestParamInfo<Case>& test) {
    return test.param.name;
}

struct ConversionCase {
    const char* name;
    unsigned code_page;
    // The same text in two encodings, so each field is both the input of one direction and the
    // expected result of the other.
    std::string utf8;
    std::string file_bytes;
};
void PrintTo(const ConversionCase& c, std::ostream* out) {
    *out << c.name;
}

class WindowsTextCodecConversions : public testing::TestWithParam<ConversionCase> {};

TEST_P(WindowsTextCodecConversions, ConvertBothWays) {
    const ConversionCase& c = GetParam();
    WindowsTextCodec codec(c.code_page);
    // An empty optional never equals a plain string, so a refused conversion cannot pass here.
    EXPECT_EQ(codec.utf8_to_file_encoding(c.utf8), c.file_bytes);
    EXPECT_EQ(codec.file_encoding_to_utf8(c.file_bytes), c.utf8);
}

// Lengths differ between the encodings: the euro sign takes three bytes in UTF-8 and one in 1252,
// the CJK character three and two in 932. The UTF-8 row must come back unchanged, including a
// four-byte character that needs a surrogate pair in UTF-16.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowsTextCodecConversions,
    testing::Values(ConversionCase{"cp1252_o_diaeresis", 1252, "ctrl+\xc3\xb6", "ctrl+\xf6"},
                    ConversionCase{"cp1252_euro", 1252, "\xe2\x82\xac", "\x80"},
                    ConversionCase{"cp1252_empty", 1252, "", ""},
                    ConversionCase{"cp932_double_byte", 932, "\xe4\xb8\xad", "\x92\x86"},
                    ConversionCase{"utf8_code_page", CP_UTF8, "\xe4\xb8\xad\xf0\x9f\x9f\xa2",
                                   "\xe4\xb8\xad\xf0\x9f\x9f\xa2"}),
    case_name<ConversionCase>);

struct RefusalCase {
    const char* name;
    unsigned code_page;
    std::optional<std::string> utf8;        // refused on the way to the file
    std::optional<std::string> file_bytes;  // refused on the way from the file
};
void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class WindowsTextCodecRefusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(WindowsTextCodecRefusals, GiveNothing) {
    const RefusalCase& c = GetParam();
    WindowsTextCodec codec(c.code_page);
    // A row may leave a direction unset, which skips it.
    if (c.utf8) {
        EXPECT_EQ(codec.utf8_to_file_encoding(*c.utf8), std::nullopt);
    }
    if (c.file_bytes) {
        EXPECT_EQ(codec.file_encoding_to_utf8(*c.file_bytes), std::nullopt);
    }
}

// The leading "a" shows that a valid beginning is not returned alone. "\xc3" and "\x82" each lack
// their second byte, "\xed\xa0\x80" encodes a surrogate, which UTF-8 forbids, and "\xff" never
// occurs in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowsTextCodecRefusals,
    testing::Values(
        // No default character, and no best fit either: "ō" would otherwise become a plain "o".
        RefusalCase{"cp1252_lacks_cjk", 1252, "a\xe4\xb8\xad", std::nullopt},
        RefusalCase{"cp1252_no_best_fit", 1252, "\xc5\x8d", std::nullopt},
        RefusalCase{"malformed_utf8_input", 1252, "a\xc3", std::nullopt},
        RefusalCase{"cp932_lone_lead_byte", 932, std::nullopt, "a\x82"},
        RefusalCase{"utf8_code_page_malformed", CP_UTF8, "\xed\xa0\x80", "a\xff"}),
    case_name<RefusalCase>);

// The ANSI code page varies between machines, so the expected value is asked of Windows rather
// than written down.
TEST(WindowsTextCodecDefault, UsesTheAnsiCodePage) {
    EXPECT_EQ(WindowsTextCodec().code_page(), ::GetACP());
}

}  // namespace
}  // namespace tarvik::platform
