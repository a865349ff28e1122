#include "update/update_check.h"
#include "common/utf8.h"
#include "running_version.h"
#include "update/version_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvik::update {
namespace {

using testing_support::newer_version;
using testing_support::next_major_version;
using testing_support::older_version;
using testing_support::RUNNING_VERSION;

TEST(UpdateCheckUrl, EncodesOnlyTheVersionAndKeepsTheUnreservedCharacters) {
    struct Case {
        std::string version;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"1.1.1", "1.1.1"},
        {"1.2 beta", "1.2%20beta"},
        {"1.2+build", "1.2%2Bbuild"},
        {"v/1~rc_2-x", "v/1~rc_2-x"},
        {"1.0-\xC3\xA9", "1.0-%C3%A9"},  // é as its two UTF-8 bytes, upper-case hex
        {"a&b=c?#%", "a%26b%3Dc%3F%23%25"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(update_check_url("https://updates.example", "linux", c.version),
                  "https://updates.example/api/update/check?platform=linux&current_version=" + c.expected)
            << c.version;
    }
}

TEST(ParseUpdateAnswer, RefusesBytesThatAreNotUtf8AByteOrderMarkAndNonJson) {
    const std::vector<std::string> bodies = {
        "{\"notes\": \"\xFF\"}",          // not UTF-8 at all
        "{\"notes\": \"\xC0\xAF\"}",      // an overlong "/"
        "{\"notes\": \"\xED\xA0\x80\"}",  // a surrogate
        "{\"notes\": \"\xE2\x82\"}",      // a cut sequence
        "\xEF\xBB\xBF{}",                 // a byte-order mark before valid JSON
        "<html>busy</html>",
        "",
    };
    for (const auto& body : bodies) {
        EXPECT_THROW(static_cast<void>(parse_update_answer(body)), std::exception) << body;
    }
    EXPECT_EQ(parse_update_answer(R"({"latest_version": "1.2.0"})")["latest_version"], "1.2.0");
    EXPECT_TRUE(parse_update_answer("[1]").is_array()) << "any JSON text parses; the decision judges it";
}

TEST(ParseUpdateAnswer, DescribesAFailureInShortValidUtf8) {
    // The parser's own message quoted the text it stopped in, raw: here a cut UTF-8 sequence, or the whole of
    // a long unfinished string.
    const std::vector<std::string> bodies = {
        "tru\xC3\xA9",
        "{\"notes\": \"" + std::string(100000, 'x') + "\\u00e",
        "{\"configured\": true, \"notes\": \"\xC3\xA9\x01\"}",
    };
    for (const auto& body : bodies) {
        try {
            static_cast<void>(parse_update_answer(body));
            ADD_FAILURE() << "parsed: " << body.substr(0, 40);
        } catch (const std::runtime_error& failure) {
            const std::string text = failure.what();
            EXPECT_TRUE(is_valid_utf8(text)) << text;
            EXPECT_LT(text.size(), 200u) << text;
        }
    }
}

TEST(ParseUpdateAnswer, RefusesNestingDeeperThanTheLimit) {
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_NO_THROW(static_cast<void>(parse_update_answer(nested(MAX_ANSWER_NESTING))));
    EXPECT_THROW(static_cast<void>(parse_update_answer(nested(MAX_ANSWER_NESTING + 1))), std::runtime_error);
    // Deep enough that copying the answer, as the decision and the download do, overflowed the stack.
    EXPECT_THROW(
        static_cast<void>(parse_update_answer(
            R"({"configured": 1, "update_available": 1, "latest_version": )" + nested(100000) + "}")),
        std::runtime_error);
}

TEST(TrimmedNotes, TrimsUnicodeWhiteSpaceAndCountsCodePoints) {
    EXPECT_EQ(trimmed_notes("\t\n\r\v\f \xC2\x85\xC2\xA0\xE3\x80\x80 x y \xE2\x80\xA8\xE2\x80\xAF"), "x y");
    EXPECT_EQ(trimmed_notes(" \xE2\x80\x8B "), "\xE2\x80\x8B") << "a zero-width space is not white space";
    EXPECT_EQ(trimmed_notes(" \xC3\xA9\xC3\xA9\xC3\xA9 ", 2), "\xC3\xA9\xC3\xA9");
}

struct DecisionCase {
    const char* name;
    std::string answer;
    UpdateDecision::Kind kind;
    std::string title;
    std::string text;
};

const std::string NOT_AVAILABLE = "The update service is not available right now.";
const std::string LATEST = "You are running the latest version (v" + RUNNING_VERSION + ").";
const std::string QUESTION_END = "\n\nDownload and install now?\nTarvik will close while it updates.";

std::string question(const std::string& latest, const std::string& notes_paragraph = "") {
    return "A new version is available!\n\nInstalled: v" + RUNNING_VERSION + "\nLatest: v" + latest +
           notes_paragraph + QUESTION_END;
}

TEST(DecideUpdate, EveryBranchWithItsExactText) {
    using Kind = UpdateDecision::Kind;
    const std::string info_title = "Check for Updates";
    const std::string ask_title = "Update Available";
    const std::string newer = newer_version();
    // Two numbers, nine minor releases on: "1.10" after 1.1.1, where the numbers compare as numbers.
    const std::string newer_by_nine_minors =
        std::to_string(testing_support::running_version_numbers()[0]) + "." +
        std::to_string(testing_support::running_version_numbers()[1] + 9);
    const std::vector<DecisionCase> cases = {
        {"empty object", "{}", Kind::Information, info_title, NOT_AVAILABLE},
        {"configured 0", R"({"configured": 0, "update_available": true})", Kind::Information, info_title,
         NOT_AVAILABLE},
        {"configured empty text", R"({"configured": "", "update_available": true})", Kind::Information,
         info_title, NOT_AVAILABLE},
        {"configured null", R"({"configured": null, "update_available": true})", Kind::Information,
         info_title, NOT_AVAILABLE},
        {"array", "[1, 2]", Kind::Information, info_title, NOT_AVAILABLE},
        {"string", R"("configured")", Kind::Information, info_title, NOT_AVAILABLE},
        {"number", "1", Kind::Information, info_title, NOT_AVAILABLE},
        {"true", "true", Kind::Information, info_title, NOT_AVAILABLE},
        {"false", "false", Kind::Information, info_title, NOT_AVAILABLE},
        {"null", "null", Kind::Information, info_title, NOT_AVAILABLE},
        {"only configured", R"({"configured": true})", Kind::Information, info_title, LATEST},
        {"configured as text, update_available 0", R"({"configured": "yes", "update_available": 0})",
         Kind::Information, info_title, LATEST},
        // An update is believed only for a version after the running one.
        {"update without any other field", R"({"configured": true, "update_available": true})",
         Kind::Information, info_title, LATEST},
        {"empty latest_version", R"({"configured": 1, "update_available": 1, "latest_version": ""})",
         Kind::Information, info_title, LATEST},
        {"latest_version not text", R"({"configured": 1, "update_available": 1, "latest_version": 2})",
         Kind::Information, info_title, LATEST},
        {"an older version",
         R"({"configured": 1, "update_available": 1, "latest_version": ")" + older_version() + R"("})",
         Kind::Information, info_title, LATEST},
        {"the same version",
         R"({"configured": 1, "update_available": 1, "latest_version": "v)" + RUNNING_VERSION + R"("})",
         Kind::Information, info_title, LATEST},
        {"a pre-release of the same version",
         R"({"configured": 1, "update_available": 1, "latest_version": ")" + RUNNING_VERSION + R"(-rc.1"})",
         Kind::Information, info_title, LATEST},
        {"not a version", R"({"configured": 1, "update_available": 1, "latest_version": "latest"})",
         Kind::Information, info_title, LATEST},
        {"newer with its own v",
         R"({"configured": 1, "update_available": 1, "latest_version": "v)" + newer_by_nine_minors + R"("})",
         Kind::Question, ask_title, question(newer_by_nine_minors)},
        {"newer, but too long to show",
         R"({"configured": 1, "update_available": 1, "latest_version": ")" + next_major_version() +
             R"(-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})",
         Kind::Question, ask_title, question("unknown")},
        {"notes only white space",
         R"({"configured": true, "update_available": true, "latest_version": ")" + newer +
             R"(", "notes": " \n\t\u3000 "})",
         Kind::Question, ask_title, question(newer)},
        {"notes not text",
         R"({"configured": true, "update_available": true, "latest_version": ")" + newer +
             R"(", "notes": ["x"]})",
         Kind::Question, ask_title, question(newer)},
        {"the example",
         R"({"configured": true, "update_available": true, "latest_version": ")" + newer +
             R"(", "notes": "  Faster start."})",
         Kind::Question, ask_title,
         "A new version is available!\n\nInstalled: v" + RUNNING_VERSION + "\nLatest: v" + newer +
             "\n\nFaster start.\n\nDownload and install now?\nTarvik will close while it updates."},
    };
    for (const auto& c : cases) {
        const UpdateDecision decision =
            decide_update(UpdateInfo::parse(c.answer), RUNNING_VERSION, UpdateRoute::Download);
        EXPECT_EQ(decision.kind, c.kind) << c.name;
        EXPECT_EQ(decision.title, c.title) << c.name;
        EXPECT_EQ(decision.text, c.text) << c.name;
    }
}

TEST(DecideUpdate, ShowsTheFirstFiveHundredCodePointsOfLongNotes) {
    std::string notes;
    for (int i = 0; i < 300; ++i) {
        notes +=
            "\xC3\xA9"
            "a";  // 600 code points, half of them two bytes long
    }
    UpdateInfo answer = {
        {"configured", true}, {"update_available", true}, {"latest_version", newer_version()}};
    answer["notes"] = notes;
    std::string shown;
    for (int i = 0; i < 250; ++i) {
        shown +=
            "\xC3\xA9"
            "a";
    }
    EXPECT_EQ(decide_update(answer, RUNNING_VERSION, UpdateRoute::Download).text,
              question(newer_version(), "\n\n" + shown));
}

TEST(DecideUpdate, ThePackageManagerRouteTellsHowToUpdateWithoutAsking) {
    const UpdateInfo answer = {{"configured", true},
                               {"update_available", true},
                               {"latest_version", newer_version()},
                               {"notes", "Faster."}};
    const UpdateDecision decision = decide_update(answer, RUNNING_VERSION, UpdateRoute::PackageManager);
    EXPECT_EQ(decision.kind, UpdateDecision::Kind::Information);
    EXPECT_EQ(decision.title, "Update Available");
    EXPECT_EQ(
        decision.text,
        "A new version is available!\n\nInstalled: v" + RUNNING_VERSION + "\nLatest: v" + newer_version() +
            "\n\nFaster.\n\nUpdate Tarvik with your package manager, or install the Debian package from the "
            "publisher.");
}

TEST(VersionOrder, ComparesNumbersAsNumbersAndPreReleasesBeforeTheirRelease) {
    struct Case {
        const char* candidate;
        const char* installed;
        bool newer;
    };
    const std::vector<Case> cases = {
        {"1.1.2", "1.1.1", true},
        {"1.10.0", "1.9.9", true},
        {"2", "1.99.99", true},
        {"1.1.1", "1.1.1", false},
        {"1.1", "1.1.0", false},
        {"1.1.0.1", "1.1", true},
        {"v1.2.0", "1.1.1", true},
        {"V1.2", "v1.2.0", false},
        {"1.1.0", "1.1.1", false},
        {"1.2.0-beta", "1.1.1", true},
        {"1.2.0-beta", "1.2.0", false},
        {"1.2.0", "1.2.0-beta", true},
        {"1.2.0-beta.11", "1.2.0-beta.2", true},
        {"1.2.0-beta", "1.2.0-alpha.9", true},
        {"1.2.0-rc", "1.2.0-1", true},
        {"1.2.0-rc.1", "1.2.0-rc", true},
        {"1.2.0+build.7", "1.2.0", false},
        {"0001.2", "1.1", true},
        {"99999999999999999999999.0", "1.0", true},
        // Not versions: never newer.
        {"", "1.0", false},
        {"1..2", "1.0", false},
        {"1.2.", "1.0", false},
        {"1.2 beta", "1.0", false},
        {"1.2-", "1.0", false},
        {"1.2-be ta", "1.0", false},
        {"-1.2", "1.0", false},
        {"vv2", "1.0", false},
        {"2.0", "latest", false},
        {"\xD9\xA2.0", "1.0", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_newer_version(c.candidate, c.installed), c.newer)
            << c.candidate << " vs " << c.installed;
    }
    EXPECT_FALSE(is_newer_version(std::string(MAX_VERSION_TEXT + 1, '9'), "1.0")) << "too long";
}

TEST(ServerText, ShownVersionsAreShortAndPlainOrUnknown) {
    struct Case {
        std::string json;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {R"("1.2.0")", "1.2.0"},
        {R"("v1.2.0-rc.1+b7")", "1.2.0-rc.1+b7"},
        {R"("v")", "v"},
        {R"("12345678901234567890123456789012")", "12345678901234567890123456789012"},
        {R"("123456789012345678901234567890123")", "unknown"},
        {R"("1.2\u202e0")", "unknown"},
        {R"("1.2\n0")", "unknown"},
        {R"("1.2 beta")", "unknown"},
        {R"("")", "unknown"},
        {"2", "unknown"},
        {"null", "unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown_version(UpdateInfo::parse(c.json)), c.shown) << c.json;
    }
}

TEST(ServerText, NotesLoseControlAndFormatCharactersButKeepLineBreaks) {
    struct Case {
        std::string notes;
        std::string clean;
    };
    const std::vector<Case> cases = {
        {"plain text", "plain text"},
        {"one\r\ntwo\rthree\nfour", "one\ntwo\nthree\nfour"},
        {"a\xC2\x85"
         "b\xE2\x80\xA8"
         "c\xE2\x80\xA9"
         "d",
         "a\nb\nc\nd"},  // NEL, LS, PS
        {"tab\there", "tab here"},
        {"bell\x07 esc\x1B[31m del\x7F c1\xC2\x9B", "bell esc[31m del c1"},
        // Right-to-left override and isolates, marks, zero-width characters, the BOM, a tag character.
        {"evil\xE2\x80\xAE"
         "exe.txt",
         "evilexe.txt"},
        {"\xE2\x81\xA6x\xE2\x81\xA9 \xE2\x80\x8Fy\xE2\x80\x8E", "x y"},
        {"z\xE2\x80\x8Bw\xE2\x80\x8C\xE2\x80\x8D\xE2\x81\xA0\xEF\xBB\xBF", "zw"},
        {"tag\xF3\xA0\x80\x81", "tag"},
        {"soft\xC2\xADhyphen", "softhyphen"},
        // Letters of every script stay, and so do emoji.
        {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xF0\x9F\x8E\xA4",
         "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xF0\x9F\x8E\xA4"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clean_notes(c.notes), c.clean) << c.notes;
    }
}

}  // namespace
}  // namespace tarvik::update
