#include "common/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvik {
namespace {

// The first and last code point of every length, and each way a sequence can be wrong next to the nearest
// right one.
TEST(Utf8, DecodesTheFirstSequenceOrNothing) {
    struct Case {
        std::string bytes;
        char32_t code_point;  // 0xFFFFFFFF: not valid
        std::size_t length;
    };
    constexpr char32_t INVALID = 0xFFFFFFFF;
    const std::vector<Case> cases = {
        {std::string(1, '\0'), 0, 1},
        {"\x7F", 0x7F, 1},
        {"\xC2\x80", 0x80, 2},
        {"\xDF\xBF", 0x7FF, 2},
        {"\xE0\xA0\x80", 0x800, 3},
        {"\xED\x9F\xBF", 0xD7FF, 3},
        {"\xEE\x80\x80", 0xE000, 3},
        {"\xEF\xBF\xBF", 0xFFFF, 3},
        {"\xF0\x90\x80\x80", 0x10000, 4},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        {"a\xFF", 'a', 1},                 // only the first sequence counts
        {"\x80", INVALID, 0},              // a continuation byte first
        {"\xC0\xAF", INVALID, 0},          // overlong, two bytes
        {"\xC1\xBF", INVALID, 0},          // overlong, two bytes
        {"\xE0\x9F\xBF", INVALID, 0},      // overlong, three bytes
        {"\xF0\x8F\xBF\xBF", INVALID, 0},  // overlong, four bytes
        {"\xED\xA0\x80", INVALID, 0},      // the first surrogate
        {"\xED\xBF\xBF", INVALID, 0},      // the last surrogate
        {"\xF4\x90\x80\x80", INVALID, 0},  // beyond U+10FFFF
        {"\xF5\x80\x80\x80", INVALID, 0},  // a lead byte of no sequence
        {"\xFF", INVALID, 0},
        {"\xE2\x82", INVALID, 0},          // cut short
        {"\xE2\x28\xAC", INVALID, 0},      // a second byte that is no continuation
        {"\xF0\x9F\x98\x28", INVALID, 0},  // a last byte that is no continuation
    };
    for (const auto& c : cases) {
        const auto sequence = decode_utf8(c.bytes);
        if (c.code_point == INVALID) {
            EXPECT_FALSE(sequence.has_value()) << testing::PrintToString(c.bytes);
            EXPECT_FALSE(is_valid_utf8(c.bytes)) << testing::PrintToString(c.bytes);
        } else {
            ASSERT_TRUE(sequence.has_value()) << testing::PrintToString(c.bytes);
            EXPECT_EQ(sequence->code_point, c.code_point) << testing::PrintToString(c.bytes);
            EXPECT_EQ(sequence->length, c.length) << testing::PrintToString(c.bytes);
        }
    }
}

TEST(Utf8, ValidOnlyWhenEverySequenceIs) {
    EXPECT_TRUE(is_valid_utf8(""));
    EXPECT_TRUE(is_valid_utf8("f1 \xC3\xA9\xE2\x82\xAC\xF0\x9F\x9F\xA2"));
    EXPECT_FALSE(is_valid_utf8("f1 \xC3\xA9\xE2\x82"));  // a cut sequence at the end
    EXPECT_FALSE(is_valid_utf8("\xC3\xA9\xC3"));
    EXPECT_FALSE(is_valid_utf8("ok\xED\xA0\x80ok"));
}

}  // namespace
}  // namespace tarvik
