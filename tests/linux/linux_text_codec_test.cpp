#include "platform/linux/system/text_codec_iconv.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "support/environment_variable.h"
#include "support/temporary_directory.h"

namespace tarvik::platform {
namespace {

template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& test) {
    return test.param.name;
}

std::string repeated(const std::string& piece, int times) {
    std::string result;
    for (int i = 0; i < times; ++i) result += piece;
    return result;
}

struct ConversionCase {
    const char* name;
    const char* codeset;
    std::string utf8;
    std::string file_bytes;
};
void PrintTo(const ConversionCase& c, std::ostream* out) {
    *out << c.name;
}

class LinuxTextCodecConversions : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(LinuxTextCodecConversions, ConvertBothWays) {
    const ConversionCase& c = GetParam();
    LinuxTextCodec codec(c.codeset);
    EXPECT_EQ(codec.utf8_to_file_encoding(c.utf8), c.file_bytes);
    EXPECT_EQ(codec.file_encoding_to_utf8(c.file_bytes), c.utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LinuxTextCodecConversions,
    ::testing::Values(ConversionCase{"latin1_o_diaeresis", "ISO-8859-1", "ctrl+\xc3\xb6", "ctrl+\xf6"},
                      ConversionCase{"cp1252_euro", "CP1252", "\xe2\x82\xac", "\x80"},
                      ConversionCase{"utf8_passes_through", "UTF-8", "\xc3\xb6\xf0\x9f\x9f\xa2",
                                     "\xc3\xb6\xf0\x9f\x9f\xa2"},
                      // The C locale's ASCII is read as UTF-8 rather than refusing every byte above 0x7F.
                      ConversionCase{"ascii_locale_means_utf8", "ANSI_X3.4-1968", "\xc3\xb6", "\xc3\xb6"},
                      ConversionCase{"empty", "ISO-8859-1", "", ""},
                      // Longer than one conversion buffer.
                      ConversionCase{"long_text", "ISO-8859-1", repeated("\xc3\xb6", 10000),
                                     std::string(10000, '\xf6')},
                      // A stateful encoding must end back in its initial state.
                      ConversionCase{"shift_state_closed", "ISO-2022-JP", "\xe4\xb8\xad", "\x1b$BCf\x1b(B"}),
    case_name<ConversionCase>);

struct RefusalCase {
    const char* name;
    const char* codeset;
    std::optional<std::string> utf8;        // refused on the way to the file
    std::optional<std::string> file_bytes;  // refused on the way from the file (Latin-1 has no bad byte)
};
void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class LinuxTextCodecRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(LinuxTextCodecRefusals, GiveNothing) {
    const RefusalCase& c = GetParam();
    LinuxTextCodec codec(c.codeset);
    if (c.utf8) {
        EXPECT_EQ(codec.utf8_to_file_encoding(*c.utf8), std::nullopt);
    }
    if (c.file_bytes) {
        EXPECT_EQ(codec.file_encoding_to_utf8(*c.file_bytes), std::nullopt);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LinuxTextCodecRefusals,
    ::testing::Values(
        // A CJK character has no Latin-1 byte; the input is malformed UTF-8 cut after its lead byte.
        RefusalCase{"latin1_lacks_character", "ISO-8859-1", "\xe4\xb8\xad", std::nullopt},
        RefusalCase{"latin1_bad_input_utf8", "ISO-8859-1", "a\xc3", std::nullopt},
        RefusalCase{"cp1252_undefined_byte", "CP1252", "\xc3", "\x81"},
        RefusalCase{"utf8_stray_byte", "UTF-8", "a\xff", "a\xff"},
        RefusalCase{"utf8_cut_short", "UTF-8", "\xe2\x82", "\xe2\x82"},
        RefusalCase{"utf8_overlong", "UTF-8", "\xc0\xaf", "\xe0\x80\xaf"},
        RefusalCase{"utf8_surrogate", "UTF-8", "\xed\xa0\x80", "\xed\xbf\xbf"},
        RefusalCase{"utf8_beyond_unicode", "UTF-8", "\xf4\x90\x80\x80", "\xf5\x80\x80\x80"},
        RefusalCase{"unknown_codeset", "NO-SUCH-CODESET", "a", "a"}),
    case_name<RefusalCase>);

// A hand-edited file under a Latin-1 locale: the default codec takes the encoding from the environment even
// though this test program never calls setlocale().
TEST(LinuxTextCodecLocale, DefaultFollowsTheEnvironmentsLocale) {
    const tarvik::testing::TemporaryDirectory locales_folder("tarvik-locales");
    const std::filesystem::path& locales = locales_folder.path();
    const std::string build = "timeout 60 localedef -i de_DE -f ISO-8859-1 " +
                              (locales / "de_DE.ISO-8859-1").string() + " >/dev/null 2>&1";
    if (std::system(build.c_str()) != 0) {
        GTEST_SKIP() << "localedef cannot build a Latin-1 locale here";
    }
    const tarvik::testing::ScopedEnvironmentVariable locpath("LOCPATH", locales.string());
    const tarvik::testing::ScopedEnvironmentVariable lc_all("LC_ALL");

    lc_all.set("de_DE.ISO-8859-1");
    LinuxTextCodec latin1;
    EXPECT_EQ(latin1.codeset(), "ISO-8859-1");
    EXPECT_EQ(latin1.file_encoding_to_utf8("\xf6"), "\xc3\xb6");

    lc_all.set("C");
    EXPECT_EQ(LinuxTextCodec().codeset(), "UTF-8");
}

}  // namespace
}  // namespace tarvik::platform
