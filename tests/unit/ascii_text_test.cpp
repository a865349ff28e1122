#include "common/ascii_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvik {
namespace {

TEST(AsciiCase, ChangesOnlyTheAsciiLetters) {
    struct Case {
        std::string text;
        std::string lower;
        std::string upper;
    };
    const std::vector<Case> cases = {
        {"", "", ""},
        {"Ctrl+Shift+F1", "ctrl+shift+f1", "CTRL+SHIFT+F1"},
        {"@[`{", "@[`{", "@[`{"},                                         // the neighbours of A-Z and a-z
        {"\xC3\x89t\xC3\xA9", "\xC3\x89t\xC3\xA9", "\xC3\x89T\xC3\xA9"},  // UTF-8 bytes stay as they are
        {std::string("a\0B", 3), std::string("a\0b", 3), std::string("A\0B", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lower_ascii(c.text), c.lower) << c.text;
        EXPECT_EQ(upper_ascii(c.text), c.upper) << c.text;
    }
}

TEST(AsciiTrim, WhiteSpaceTakesAllSixBlanksOnlySpaceAndTab) {
    struct Case {
        std::string text;
        std::string without_white_space;
        std::string without_blanks;
    };
    const std::vector<Case> cases = {
        {"", "", ""},
        {" \t\n\v\f\r", "", "\n\v\f\r"},
        {" \tpage up\t ", "page up", "page up"},
        {"\r\nf1\n", "f1", "\r\nf1\n"},
        {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},  // no-break space is not ASCII
        {"a \n b", "a \n b", "a \n b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim_ascii_white_space(c.text), c.without_white_space) << c.text;
        EXPECT_EQ(trim_ascii_blanks(c.text), c.without_blanks) << c.text;
    }
}

}  // namespace
}  // namespace tarvik
