#include "common/shown_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvik {
namespace {

TEST(ShownText, KeepsWhatReadsAsItIsAndDropsWhatCouldChangeHowItReads) {
    struct Case {
        const char* name;
        std::string text;
        ShownLines lines;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"plain text", "Bad Gateway", ShownLines::One, "Bad Gateway"},
        {"letters beyond ASCII", "Fehler \xC3\xBC \xF0\x9F\x94\xB4", ShownLines::One,
         "Fehler \xC3\xBC \xF0\x9F\x94\xB4"},
        {"C0 and DEL", "a\x1B[31mb\x7F\x07", ShownLines::One, "a[31mb"},
        {"C1 (CSI, NEL as a line break)",
         "a\xC2\x9B"
         "1mb\xC2\x85"
         "c",
         ShownLines::One, "a1mb c"},
        {"bidirectional controls and isolates", "\xE2\x80\xAEgpj.exe\xE2\x81\xA6x\xE2\x81\xA9",
         ShownLines::One, "gpj.exex"},
        {"zero-width and soft hyphen", "pay\xE2\x80\x8Bpal\xC2\xAD", ShownLines::One, "paypal"},
        {"bytes that are not UTF-8", "a\xFF\xC3(", ShownLines::One, "a\xEF\xBF\xBD\xEF\xBF\xBD("},
        {"line breaks on one line", "one\r\ntwo\rthree\nfour\tfive", ShownLines::One,
         "one two three four five"},
        {"line breaks kept", "one\r\ntwo\xE2\x80\xA8three\tfour", ShownLines::Kept, "one\ntwo\nthree four"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown_text(c.text, 100, c.lines), c.shown) << c.name;
    }
}

TEST(ShownText, CutsAfterTheLimitInCodePointsWithAMark) {
    EXPECT_EQ(shown_text("abcdef", 6), "abcdef");
    EXPECT_EQ(shown_text("abcdefg", 6), "abcdef\xE2\x80\xA6");
    // Dropped characters do not count, and a cut never splits a sequence.
    EXPECT_EQ(shown_text("\x1B\x1B\x1B\xC3\xBC\xC3\xBC\xC3\xBC", 2), "\xC3\xBC\xC3\xBC\xE2\x80\xA6");
    // Only dropped characters after the limit: nothing was cut that could have been shown.
    EXPECT_EQ(shown_text("ab\x07\x07", 2), "ab");
}

}  // namespace
}  // namespace tarvik
