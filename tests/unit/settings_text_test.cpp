#include "app/settings_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "common/constants.h"

namespace tarvik {
namespace {

// Names each case of a table after its `name` field.
template <class Case>
std::string case_name(const testing::TestParamInfo<Case>& test) {
    return test.param.name;
}

std::string one_member_text(const std::string& key, const std::string& value_text) {
    return "{\r\n    \"" + key + "\": " + value_text + "\r\n}";
}

TEST(SettingsTextWrite, DefaultsGiveNineCrLfLinesWithoutTrailingBreak) {
    EXPECT_EQ(write_settings_text(DEFAULT_CONFIG),
              "{\r\n"
              "    \"hotkey\": \"f1\",\r\n"
              "    \"ptt_hotkey\": \"v\",\r\n"
              "    \"play_sounds\": false,\r\n"
              "    \"start_minimized\": false,\r\n"
              "    \"show_osd\": true,\r\n"
              "    \"run_on_startup\": false,\r\n"
              "    \"ptt_mode\": false\r\n"
              "}");
}

TEST(SettingsTextWrite, NestedAndEmptyContainersIndentPerLevel) {
    SettingsRecord record;
    record["zeta"] = SettingsRecord::object();
    record["alpha"] = SettingsRecord::array();
    record["nested"] = {{"list", {1, SettingsRecord{{"inner", nullptr}}}}};
    EXPECT_EQ(write_settings_text(record),
              "{\r\n"
              "    \"zeta\": {},\r\n"
              "    \"alpha\": [],\r\n"
              "    \"nested\": {\r\n"
              "        \"list\": [\r\n"
              "            1,\r\n"
              "            {\r\n"
              "                \"inner\": null\r\n"
              "            }\r\n"
              "        ]\r\n"
              "    }\r\n"
              "}");
}

struct EscapeCase {
    const char* name;
    std::string utf8;
    std::string written;
};
void PrintTo(const EscapeCase& c, std::ostream* out) {
    *out << c.name;
}

class SettingsTextEscapes : public testing::TestWithParam<EscapeCase> {};

TEST_P(SettingsTextEscapes, WrittenAsAsciiAndReadBackUnchanged) {
    const EscapeCase& c = GetParam();
    const std::string text = write_settings_text(SettingsRecord{{"k", c.utf8}});
    EXPECT_EQ(text, one_member_text("k", "\"" + c.written + "\""));

    const auto read = read_settings_text(text);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ((*read)["k"], c.utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsTextEscapes,
    testing::Values(EscapeCase{"quote_and_backslash", "a\"b\\c", R"(a\"b\\c)"},
                    EscapeCase{"short_escapes", "\b\f\n\r\t", R"(\b\f\n\r\t)"},
                    EscapeCase{"other_controls", std::string("\x00\x01\x1f", 3), R"(\u0000\u0001\u001f)"},
                    EscapeCase{"delete", "\x7f", R"(\u007f)"},
                    EscapeCase{"printable_ascii_as_is", " ~/'<>&", " ~/'<>&"},
                    EscapeCase{"latin_lower_case_hex", "\xc3\xb6", R"(\u00f6)"},
                    EscapeCase{"bmp_lower_case_hex", "\xe2\x82\xac\xef\xbf\xbf", R"(\u20ac\uffff)"},
                    EscapeCase{"emoji_surrogate_pair", "\xf0\x9f\x9f\xa2", R"(\ud83d\udfe2)"}),
    case_name<EscapeCase>);

TEST(SettingsTextWrite, KeysAreEscapedLikeValues) {
    EXPECT_EQ(write_settings_text(SettingsRecord{{"k\xc3\xb6\n", 1}}), one_member_text(R"(k\u00f6\n)", "1"));
}

TEST(SettingsTextWrite, MalformedUtf8IsWrittenAsReplacementCharacter) {
    EXPECT_EQ(write_settings_text(SettingsRecord{{"k", "a\xff"}}), one_member_text("k", R"("a\ufffd")"));
}

struct NumberCase {
    const char* name;
    SettingsRecord value;
    std::string written;
};
void PrintTo(const NumberCase& c, std::ostream* out) {
    *out << c.name;
}

class SettingsTextNumbers : public testing::TestWithParam<NumberCase> {};

// Whole numbers stay integers; other numbers keep a form that a JSON reader takes back as the same double,
// sign of zero included.
TEST_P(SettingsTextNumbers, ShortestFormReadsBackAsSameValueAndKind) {
    const NumberCase& c = GetParam();
    const std::string text = write_settings_text(SettingsRecord{{"n", c.value}});
    EXPECT_EQ(text, one_member_text("n", c.written));

    const auto read = read_settings_text(text);
    ASSERT_TRUE(read.has_value());
    const SettingsRecord& back = (*read)["n"];
    EXPECT_EQ(back.is_number_float(), c.value.is_number_float());
    EXPECT_EQ(back, c.value);
    if (c.value.is_number_float()) {
        EXPECT_EQ(std::signbit(back.get<double>()), std::signbit(c.value.get<double>()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsTextNumbers,
    testing::Values(NumberCase{"zero", 0, "0"}, NumberCase{"negative_integer", -42, "-42"},
                    NumberCase{"largest_unsigned", 18446744073709551615ULL, "18446744073709551615"},
                    NumberCase{"whole_double_keeps_point", 1.0, "1.0"}, NumberCase{"tenth", 0.1, "0.1"},
                    NumberCase{"sum_not_tenth", 0.1 + 0.2, "0.30000000000000004"},
                    NumberCase{"large_exponent", 1e100, "1e+100"}, NumberCase{"negative_zero", -0.0, "-0.0"},
                    NumberCase{"smallest_subnormal", 5e-324, "5e-324"}),
    case_name<NumberCase>);

struct InvalidCase {
    const char* name;
    std::string text;
};
void PrintTo(const InvalidCase& c, std::ostream* out) {
    *out << c.name;
}

class SettingsTextInvalid : public testing::TestWithParam<InvalidCase> {};

TEST_P(SettingsTextInvalid, GivesNothing) {
    EXPECT_FALSE(read_settings_text(GetParam().text).has_value());
}

std::string nested_arrays_in_object(int array_levels) {
    return "{\"a\":" + std::string(static_cast<std::size_t>(array_levels), '[') +
           std::string(static_cast<std::size_t>(array_levels), ']') + "}";
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsTextInvalid,
    testing::Values(InvalidCase{"empty", ""}, InvalidCase{"only_white_space", " \r\n\t"},
                    InvalidCase{"byte_order_mark", "\xef\xbb\xbf{}"},
                    InvalidCase{"line_comment", "{\"hotkey\": \"f2\"} // note"},
                    InvalidCase{"block_comment", "/* note */ {\"hotkey\": \"f2\"}"},
                    InvalidCase{"trailing_comma_object", "{\"hotkey\": \"f2\",}"},
                    InvalidCase{"trailing_comma_array", "{\"a\": [1,]}"}, InvalidCase{"nan", "{\"a\": NaN}"},
                    InvalidCase{"infinity", "{\"a\": -Infinity}"},
                    InvalidCase{"number_beyond_double", "{\"a\": 1e400}"},
                    InvalidCase{"single_quotes", "{'a': 1}"}, InvalidCase{"leading_zero", "{\"a\": 01}"},
                    InvalidCase{"raw_control_in_string", "{\"a\": \"x\ty\"}"},
                    InvalidCase{"malformed_utf8", "{\"a\": \"\xc3\"}"},
                    InvalidCase{"utf8_surrogate", "{\"a\": \"\xed\xa0\x80\"}"},
                    InvalidCase{"second_value", "{} {}"}, InvalidCase{"cut_short", "{\"hotkey\": \"f2\""},
                    InvalidCase{"top_level_array", "[{\"hotkey\": \"f2\"}]"},
                    InvalidCase{"top_level_string", "\"f2\""}, InvalidCase{"top_level_null", "null"},
                    InvalidCase{"nested_too_deep", nested_arrays_in_object(MAX_SETTINGS_NESTING)}),
    case_name<InvalidCase>);

TEST(SettingsTextRead, WhiteSpaceIsFreeAndNestingUpToTheLimitIsRead) {
    const auto read = read_settings_text(" \r\n\t{ \"a\" :\n[ ] ,\"b\":{\"c\":true}}\n ");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, (SettingsRecord{{"a", SettingsRecord::array()}, {"b", {{"c", true}}}}));

    EXPECT_TRUE(read_settings_text(nested_arrays_in_object(MAX_SETTINGS_NESTING - 1)).has_value());
}

TEST(SettingsTextRead, RepeatedKeyKeepsFirstPlaceAndLastValue) {
    const auto read = read_settings_text(R"({"hotkey": "f2", "extra": 1, "hotkey": "f3"})");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->dump(), R"({"hotkey":"f3","extra":1})");
}

TEST(SettingsTextRead, EscapesOfAnyCaseAndPairsDecodeToUtf8) {
    const auto read = read_settings_text(R"({"k": "\u00F6\u00f6\uD83D\uDFE2\/"})");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ((*read)["k"], "\xc3\xb6\xc3\xb6\xf0\x9f\x9f\xa2/");
}

TEST(SettingsTextRoundTrip, WrittenRecordReadsBackEqualAndRewritesIdentically) {
    SettingsRecord record = DEFAULT_CONFIG;
    record["hotkey"] = "ctrl+\xc3\xb6";
    record["unknown"] = {{"list", {1, 2.5, "x", nullptr, false}}, {"empty", SettingsRecord::object()}};
    const std::string text = write_settings_text(record);

    const auto read = read_settings_text(text);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, record);
    EXPECT_EQ(write_settings_text(*read), text);
}

}  // namespace
}  // namespace tarvik
