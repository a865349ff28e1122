#include "update/download.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/fake/fake_http_client.h"
#include "platform/fake/fake_installer_launcher.h"
#include "update_test_directory.h"

namespace tarvik::update {
namespace {

TEST(InstallerFileName, KeepsOnlyAPlainLastComponentAndFallsBackToTheDefault) {
    struct Case {
        std::string asset_name;  // JSON
        std::string expected;
    };
    const std::vector<Case> cases = {
        {R"("setup-1.2.exe")", "setup-1.2.exe"},
        // Always a program's name, whatever type the server names.
        {R"("setup.msi")", "setup.exe"},
        {R"("Setup.EXE")", "Setup.EXE"},
        {R"("update.js")", "update.exe"},
        {R"("screen.scr")", "screen.exe"},
        {R"("setup")", "setup.exe"},
        {R"("setup.1.2.cpl")", "setup.1.2.exe"},
        {R"(".profile")", ".profile.exe"},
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

// The size text is the server's: quoted in the error box only as a short clean line.
TEST(DownloadTotal, QuotesAHostileSizeTextCleanAndShort) {
    const std::string hostile = "\xE2\x80\xAE" + std::string(10000, '7') + "\x1B[2J";
    try {
        static_cast<void>(download_total(hostile, UpdateInfo::object()));
        FAIL() << "a text that is no whole number was taken";
    } catch (const DownloadError& error) {
        EXPECT_EQ(std::string(error.what()), "The download's size is not a whole number: \"" +
                                                 std::string(MAX_SHOWN_SIZE_TEXT, '7') + "\xE2\x80\xA6\".");
    }
}

// The download worker's loop against a scripted server, into files the fake launcher makes in a private
// directory.
class DownloadInstallerTest : public ::testing::Test {
  protected:
    std::unique_ptr<platform::InstallerFile> download(const UpdateInfo& info) {
        fake::FakeHttpClient client(server_);
        return download_installer(client, info, launcher_, TIMEOUTS,
                                  [&](std::int64_t p) { progress_.push_back(p); });
    }

    static UpdateInfo info_with(UpdateInfo extra = UpdateInfo::object()) {
        UpdateInfo info = {{"download_url", "https://example.test/setup.exe"}, {"asset_name", "setup.exe"}};
        // Fields in extra replace those of the same name, so a test can swap the asset name or set
        // it to null.
        info.update(extra);
        return info;
    }

    bool directory_is_empty() const { return std::filesystem::is_empty(directory_.path()); }

    static constexpr platform::HttpTimeouts TIMEOUTS{std::chrono::seconds(120), std::chrono::seconds(1800)};
    fake::FakeHttpServer server_;
    TestDirectory directory_;
    fake::FakeInstallerLauncher launcher_{directory_.path()};
    std::vector<std::int64_t> progress_;
};

TEST_F(DownloadInstallerTest, StreamsInReadsOfAtMost64KiBAndPostsOnePercentagePerRead) {
    const std::string body(200 * 1024, 'x');
    server_.script({.headers = {{"Content-Length", std::to_string(body.size())}}, .body_pieces = {body}});
    const auto file = download(info_with());
    EXPECT_EQ(file->path().filename(), "setup.exe");
    EXPECT_EQ(launcher_.finished, std::vector<std::filesystem::path>{file->path()});
    EXPECT_TRUE(TestDirectory::read(file->path()) == body);
    EXPECT_EQ(progress_, (std::vector<std::int64_t>{32, 64, 96, 100}));
    for (const std::size_t size : server_.read_sizes) {
        EXPECT_EQ(size, 65536u);
    }
    ASSERT_EQ(server_.requests.size(), 1u);
    EXPECT_EQ(server_.requests[0].url, "https://example.test/setup.exe");
    EXPECT_EQ(server_.requests[0].user_agent, "Tarvik");
    EXPECT_EQ(server_.requests[0].timeouts.each_wait, std::chrono::seconds(120));
    EXPECT_EQ(server_.requests[0].timeouts.whole_exchange, std::chrono::seconds(1800));
}

TEST_F(DownloadInstallerTest, NoTotalPostsNothingAndTheDefaultNameIsUsed) {
    server_.script({.body_pieces = {"abc", "def"}});
    const auto file = download(info_with({{"asset_name", nullptr}}));
    EXPECT_EQ(file->path().filename(), "TarvikSetup.exe");
    EXPECT_EQ(TestDirectory::read(file->path()), "abcdef");
    EXPECT_TRUE(progress_.empty());
}

TEST_F(DownloadInstallerTest, AFailureBeforeTheBodyCreatesNoFile) {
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
    cases.push_back({"size as an object", {.body_pieces = {"x"}}, {{"size", {{"a", 1}}}}});
    cases.push_back(
        {"no connection", {.request_failure = "Could not connect to the server."}, UpdateInfo::object()});
    cases.push_back(
        {"more than an installer may hold",
         {.headers = {{"Content-Length", std::to_string(MAX_INSTALLER_BYTES + 1)}}, .body_pieces = {"x"}},
         UpdateInfo::object()});
    for (auto& c : cases) {
        server_.script(std::move(c.answer));
        EXPECT_ANY_THROW(download(info_with(c.extra))) << c.name;
        EXPECT_TRUE(launcher_.created_names.empty()) << c.name;
    }
}

TEST_F(DownloadInstallerTest, OnlyHttpsIsAsked) {
    for (const char* url : {"http://example.test/setup.exe", "ftp://example.test/setup.exe", "setup.exe",
                            "https:/example.test/x"}) {
        EXPECT_THROW(download(info_with({{"download_url", url}})), DownloadError) << url;
    }
    EXPECT_TRUE(server_.requests.empty());
    server_.script({.body_pieces = {"x"}});
    EXPECT_NO_THROW(download(info_with({{"download_url", "HTTPS://example.test/setup.exe"}})));
}

// A failed download leaves nothing behind: no file, no folder.
TEST_F(DownloadInstallerTest, ABodyLongerThanAnnouncedOrAFailureMidBodyLeavesNoFile) {
    struct Case {
        const char* name;
        fake::ScriptedAnswer answer;
        UpdateInfo extra;
        std::string says;
    };
    std::vector<Case> cases;
    cases.push_back({"past its Content-Length",
                     {.headers = {{"Content-Length", "4"}}, .body_pieces = {"abc", "de"}},
                     UpdateInfo::object(),
                     "longer than the 4 bytes it announced"});
    cases.push_back({"past a Content-Length of 0",
                     {.headers = {{"Content-Length", "0"}}, .body_pieces = {"a"}},
                     {{"size", 10}},
                     "longer than the 0 bytes"});
    cases.push_back({"past its size",
                     {.body_pieces = {std::string(400, 'a'), "b"}},
                     {{"size", 400}},
                     "longer than the 400 bytes"});
    cases.push_back({"failing read",
                     {.body_pieces = {"part"}, .body_failure = "The exchange took longer than 1800 seconds."},
                     UpdateInfo::object(),
                     "took longer"});
    for (auto& c : cases) {
        server_.script(std::move(c.answer));
        try {
            download(info_with(c.extra));
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const std::exception& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos)
                << c.name << ": " << error.what();
        }
        EXPECT_TRUE(directory_is_empty()) << c.name;
    }
}

TEST_F(DownloadInstallerTest, AFileThatCannotBeWrittenFailsTheDownload) {
    std::filesystem::create_directory(directory_.path() / "download-1");  // the launcher's folder is taken
    server_.script({.body_pieces = {"x"}});
    EXPECT_THROW(download(info_with()), std::runtime_error);
}

}  // namespace
}  // namespace tarvik::update
