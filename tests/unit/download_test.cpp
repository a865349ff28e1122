/*
 * Tests how an update's JSON description becomes a file name, a total size and an installer on
 * disk. The table tests call installer_file_name and download_total directly, while the fixture
 * runs download_installer against a scripted server and into a private directory. There the total
 * decides which percentages are reported and the name decides where the body is written. Each
 * download needs its answer scripted beforehand, and progress_ keeps growing until a test clears
 * it.
 */
#include "update/download.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/fake/fake_http_client.h"
#include "update_test_directory.h"

namespace tarvik::update {
namespace {

TEST(InstallerFileName, KeepsOnlyAPlainLastComponentAndFallsBackToTheDefault) {
    struct Case {
        std::string asset_name;  // JSON
        std::string expected;
    };
    // Directories and one drive prefix are dropped, and what is left must be a plain name.
    // "C:setup.exe" gives "setup.exe", but "C:C:setup.exe" still holds a colon after that and gets
    // the default. Windows reserves device names such as NUL and COM1 whatever their extension, so
    // "NUL.exe" and "Com1 .txt" are refused, while "console.exe" and "com10.exe" merely resemble
    // them and are kept.
    const std::vector<Case> cases = {
        {R"("setup-1.2.exe")", "setup-1.2.exe"},
        {R"("sub\\setup.exe")", "setup.exe"},
        {R"("../setup.exe")", "setup.exe"},
        {R"("C:\\Windows\\setup.exe")", "setup.exe"},
        {R"("C:setup.exe")", "setup.exe"},
        {R"("setup-1.2 (x64).exe")", "setup-1.2 (x64).exe"},
        // Names that are not one plain file on every system.
        {R"("C:C:setup.exe")", "TarvikSetup.exe"},
        {R"("setup.exe:stream")", "TarvikSetup.exe"},
        {R"("set\u0001up.exe")", "TarvikSetup.exe"},
        {R"("set\u007fup.exe")", "TarvikSetup.exe"},
        {R"("setup?.exe")", "TarvikSetup.exe"},
        {R"("setup.exe.")", "TarvikSetup.exe"},
        {R"("setup.exe ")", "TarvikSetup.exe"},
        {R"("...")", "TarvikSetup.exe"},
        {R"("NUL.exe")", "TarvikSetup.exe"},
        {R"("con")", "TarvikSetup.exe"},
        {R"("Com1 .txt")", "TarvikSetup.exe"},
        {R"("lpt\u00b9.exe")", "TarvikSetup.exe"},
        {R"("CONOUT$")", "TarvikSetup.exe"},
        {R"("console.exe")", "console.exe"},
        {R"("com10.exe")", "com10.exe"},
        {R"("dir/")", "TarvikSetup.exe"},
        {R"("..")", "TarvikSetup.exe"},
        {R"(".")", "TarvikSetup.exe"},
        {R"("C:")", "TarvikSetup.exe"},
        {R"("")", "TarvikSetup.exe"},
        {"null", "TarvikSetup.exe"},
        {"false", "TarvikSetup.exe"},
        {"0", "TarvikSetup.exe"},
    };
    for (const auto& c : cases) {
        UpdateInfo info = {{"asset_name", UpdateInfo::parse(c.asset_name)}};
        EXPECT_EQ(installer_file_name(info), c.expected) << c.asset_name;
    }
    EXPECT_EQ(installer_file_name(UpdateInfo::object()), "TarvikSetup.exe");
    // Null, false, 0 and empty text mean "no name" and give the default, as does a missing field.
    // Other values that are not text are an error.
    for (const char* not_text : {"1", "true", R"(["setup.exe"])", R"({"a": 1})"}) {
        EXPECT_THROW(installer_file_name({{"asset_name", UpdateInfo::parse(not_text)}}), DownloadError)
            << not_text;
    }
}

TEST(DownloadTotal, HeaderWinsThenSizeThenNothing) {
    struct Case {
        std::optional<std::string> content_length;
        std::string size;  // JSON, or empty for no field
        std::int64_t expected;
    };
    // Fractions are cut toward zero, so 3.9 gives 3 and -3.9 gives -3. 9007199254740993 is 2^53 +
    // 1, which a double cannot hold, so it shows that whole numbers do not pass through floating
    // point.
    const std::vector<Case> cases = {
        {"204800", "5", 204800},
        {"0", "5", 0},  // a present header wins, even at 0
        {"", "5", 5},   // an empty one does not
        {std::nullopt, "", 0},
        {std::nullopt, "3.9", 3},
        {std::nullopt, "-3.9", -3},
        {std::nullopt, R"("120")", 120},
        {std::nullopt, "true", 1},
        {std::nullopt, "false", 0},
        {std::nullopt, "[]", 0},  // not true, so not used
        {std::nullopt, "9007199254740993", 9007199254740993},
        {" 42 ", "", 42},
    };
    for (const auto& c : cases) {
        UpdateInfo info = UpdateInfo::object();
        // An empty string leaves the field out altogether, which is a different case from a size
        // of null or 0.
        if (!c.size.empty()) {
            info["size"] = UpdateInfo::parse(c.size);
        }
        EXPECT_EQ(download_total(c.content_length, info), c.expected)
            << c.content_length.value_or("-") << c.size;
    }
}

TEST(DownloadTotal, RefusesWhatHoldsNoWholeNumber) {
    const UpdateInfo no_size = UpdateInfo::object();
    // The whole header must be a number, so trailing letters, fractions and hex are refused; the
    // last value does not fit in 64 bits.
    for (const char* header : {"abc", "12abc", "1.5", "0x10", "99999999999999999999999"}) {
        EXPECT_THROW(download_total(std::string(header), no_size), DownloadError) << header;
    }
    // Text is held to the stricter rule: "3.5" is refused, although the number 3.9 is accepted and
    // cut. 1e300 is a number but too large for the result.
    for (const char* size : {"[1]", R"({"a": 1})", R"("big")", R"("3.5")", "1e300"}) {
        EXPECT_THROW(download_total(std::nullopt, {{"size", UpdateInfo::parse(size)}}), DownloadError)
            << size;
    }
}

// The download worker's loop against a scripted server, into a private directory.
class DownloadInstallerTest : public ::testing::Test {
  protected:
    // Makes a new client for each call over the same server_, so requests and read sizes add up
    // across calls within a test.
    std::filesystem::path download(const UpdateInfo& info) {
        fake::FakeHttpClient client(server_);
        return download_installer(client, info, directory_.path(),
                                  [&](std::int64_t p) { progress_.push_back(p); });
    }

    static UpdateInfo info_with(UpdateInfo extra = UpdateInfo::object()) {
        UpdateInfo info = {{"download_url", "https://example.test/setup.exe"}, {"asset_name", "setup.exe"}};
        // Fields in extra replace those of the same name, so a test can swap the asset name or set
        // it to null.
        info.update(extra);
        return info;
    }

    fake::FakeHttpServer server_;
    TestDirectory directory_;
    std::vector<std::int64_t> progress_;
};

TEST_F(DownloadInstallerTest, StreamsInReadsOfAtMost64KiBAndPostsOnePercentagePerRead) {
    const std::string body(200 * 1024, 'x');
    server_.script({.headers = {{"Content-Length", std::to_string(body.size())}}, .body_pieces = {body}});
    const auto path = download(info_with());
    EXPECT_EQ(path, directory_.path() / "setup.exe");
    // Compared inside EXPECT_TRUE so that a failure does not print two bodies of 200 KiB.
    EXPECT_TRUE(TestDirectory::read(path) == body);
    // The total is 204800 bytes. Full reads of 65536 bytes give 32, 64 and 96 percent, and the
    // remaining 8192 bytes give 100.
    EXPECT_EQ(progress_, (std::vector<std::int64_t>{32, 64, 96, 100}));
    // These are the sizes asked for, not received: the last read also asks for 65536 bytes.
    for (const std::size_t size : server_.read_sizes) {
        EXPECT_EQ(size, 65536u);
    }
    ASSERT_EQ(server_.requests.size(), 1u);
    EXPECT_EQ(server_.requests[0].url, "https://example.test/setup.exe");
    EXPECT_EQ(server_.requests[0].user_agent, "Tarvik");
    EXPECT_EQ(server_.requests[0].timeout, std::chrono::seconds(120));
}

TEST_F(DownloadInstallerTest, ASizeBelowTheBodyGoesPastOneHundredAndNoTotalPostsNothing) {
    server_.script({.body_pieces = {std::string(300, 'a'), std::string(300, 'b')}});
    download(info_with({{"size", 400}}));
    // With no header the size of 400 is the total, so 300 bytes give 75 and 600 give 150. The
    // percentage is not capped.
    EXPECT_EQ(progress_, (std::vector<std::int64_t>{75, 150}));

    progress_.clear();
    server_.script({.body_pieces = {"abc", "def"}});
    // Neither a header nor a size leaves the total at 0, so no percentage can be worked out, yet
    // the body is still written in full.
    const auto path = download(info_with({{"asset_name", nullptr}}));
    EXPECT_EQ(path, directory_.path() / "TarvikSetup.exe");
    EXPECT_EQ(TestDirectory::read(path), "abcdef");
    EXPECT_TRUE(progress_.empty());
}

TEST_F(DownloadInstallerTest, AFailureBeforeTheBodyLeavesAnExistingFileUntouched) {
    const auto existing = directory_.path() / "setup.exe";
    struct Case {
        const char* name;
        fake::ScriptedAnswer answer;
        UpdateInfo extra;
    };
    std::vector<Case> cases;
    cases.push_back(
        {"404", {.status = 404, .reason = "Not Found", .body_pieces = {"gone"}}, UpdateInfo::object()});
    cases.push_back({"bad header",
                     {.headers = {{"Content-Length", "lots"}}, .body_pieces = {"x"}},
                     UpdateInfo::object()});
    cases.push_back({"size as an array", {.body_pieces = {"x"}}, {{"size", {1, 2}}}});
    cases.push_back(
        {"no connection", {.request_failure = "Could not connect to the server."}, UpdateInfo::object()});
    for (auto& c : cases) {
        // Written afresh for each case, so that one case's damage cannot hide or cause a failure
        // in the next.
        TestDirectory::write(existing, "old installer");
        server_.script(std::move(c.answer));
        EXPECT_ANY_THROW(download(info_with(c.extra))) << c.name;
        EXPECT_EQ(TestDirectory::read(existing), "old installer") << c.name;
    }
    // Removed to check the other half of the rule: with no earlier file, a bad size must not leave
    // a new one.
    std::filesystem::remove(existing);
    server_.script({.body_pieces = {"x"}});
    EXPECT_THROW(download(info_with({{"size", {{"a", 1}}}})), DownloadError);
    EXPECT_FALSE(std::filesystem::exists(existing)) << "no file is created before the total is known";
}

TEST_F(DownloadInstallerTest, AFailureMidBodyKeepsWhatWasWrittenAndAnUnwritableFileFails) {
    server_.script({.body_pieces = {"part"}, .body_failure = "The connection timed out."});
    try {
        download(info_with());
        FAIL() << "a failing read fails the download";
    } catch (const platform::HttpError& error) {
        // The client's HttpError reaches the caller with its message unchanged, not turned into a
        // DownloadError.
        EXPECT_STREQ(error.what(), "The connection timed out.");
    }
    // The bytes received before the failure stay on disk, so a file at this path does not prove
    // that the download finished.
    EXPECT_EQ(TestDirectory::read(directory_.path() / "setup.exe"), "part");

    // A directory of that name makes opening the file for writing fail, even though the name
    // itself is acceptable.
    std::filesystem::create_directory(directory_.path() /
                                      "taken.exe");  // a directory where the file should go
    server_.script({.body_pieces = {"x"}});
    EXPECT_THROW(download(info_with({{"asset_name", "taken.exe"}})), DownloadError);
}

}  // namespace
}  // namespace tarvik::update
