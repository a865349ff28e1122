// The update's exchanges through the real HTTP client against a local HTTPS server: the bounds that keep a
// hostile server or network from holding the program or filling its memory or disk.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fake/fake_desktop.h"
#include "platform/fake/fake_http_client.h"
#include "platform/fake/fake_installer_launcher.h"
#include "platform/fake/fake_process_control.h"
#include "platform/linux/update/http_client_curl.h"
#include "support/https_server_test.h"
#include "update/http_exchange.h"
#include "update/update_check.h"
#include "update/update_flow.h"

namespace tarvik::update {
namespace {

namespace fs = std::filesystem;

// The process's resident memory in KiB, from /proc/self/status; "VmHWM" is its peak since the last reset.
long status_kib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

std::string hex(std::string_view bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (const char c : bytes) {
        text += DIGITS[static_cast<unsigned char>(c) >> 4];
        text += DIGITS[static_cast<unsigned char>(c) & 0x0F];
    }
    return text;
}

class UpdateOverHttpsTest : public testing::HttpsServerTest {
  protected:
    void SetUp() override {
        HttpsServerTest::SetUp();
        fs::create_directory(work_ / "downloads");
        launcher_ = std::make_unique<fake::FakeInstallerLauncher>(work_ / "downloads");
        flow_ = std::make_unique<UpdateFlow>(UpdateFlowHost{
            // The check is answered by a fake with the offer; the download goes to the local server.
            .make_http_client = [this]() -> std::unique_ptr<platform::HttpClient> {
                if (!check_service_.answers.empty()) {
                    return std::make_unique<fake::FakeHttpClient>(check_service_);
                }
                return std::make_unique<platform::CurlHttpClient>(certificates_->ca().string());
            },
            // The offer's question is answered Yes and not kept; every other box is.
            .show_message_box =
                [this](platform::BoxKind kind, const std::string& title, const std::string& text) {
                    if (kind == platform::BoxKind::YesNo) {
                        return platform::BoxAnswer::Yes;
                    }
                    boxes_.push_back(title + "|" + text);
                    return platform::BoxAnswer::Ok;
                },
            .post_to_ui = [this](std::chrono::milliseconds,
                                 std::function<void()> action) { posts_.push_back(std::move(action)); },
            .start_background_thread =
                [this](std::function<void()> body) { process_.start_background_thread(std::move(body)); },
            .open_progress_window =
                [this](const ui::ProgressWindowContent&) {
                    auto window = std::make_unique<fake::FakeProgressWindow>();
                    windows_.push_back(window.get());
                    return window;
                },
            .installer_launcher = [this] { return launcher_.get(); },
            .end_process = [](int) {},
            .check_timeouts = {std::chrono::seconds(2), std::chrono::seconds(2)},
            .download_timeouts = {std::chrono::seconds(2), std::chrono::seconds(2)},
        });
    }

    void TearDown() override {
        flow_.reset();
        HttpsServerTest::TearDown();
    }

    void run_threads_and_ui() {
        while (!process_.threads.empty() || !posts_.empty()) {
            process_.run_threads();
            while (!posts_.empty()) {
                auto action = std::move(posts_.front());
                posts_.erase(posts_.begin());
                action();
            }
        }
    }

    UpdateInfo offer(const std::string& path, UpdateInfo extra = UpdateInfo::object()) const {
        UpdateInfo info = {{"configured", true},
                           {"update_available", true},
                           {"latest_version", "999.0.0"},
                           {"download_url", server_->origin() + path},
                           {"asset_name", "TarvikSetup.exe"}};
        info.update(extra);
        return info;
    }

    // A check whose answer is `info`, answered Yes: the download follows once the threads and posts run.
    void check_and_accept(const UpdateInfo& info) {
        check_service_.script({.body_pieces = {info.dump()}});
        flow_->check_for_updates();
    }

    fake::FakeHttpServer check_service_;
    std::unique_ptr<fake::FakeInstallerLauncher> launcher_;
    fake::FakeProcessControl process_;
    std::vector<std::string> boxes_;
    std::vector<std::function<void()>> posts_;
    std::vector<fake::FakeProgressWindow*> windows_;
    std::unique_ptr<UpdateFlow> flow_;
};

TEST_F(UpdateOverHttpsTest, ATenMegabyteCheckAnswerIsRefusedWithoutBeingHeld) {
    std::ofstream(work_ / "big.json") << "{\"notes\": \"" << std::string(10 * 1024 * 1024, 'x') << "\"}";
    server_->set_routes(nlohmann::json{{"/check", {{"body_file", (work_ / "big.json").string()}}}}.dump());
    platform::CurlHttpClient client(certificates_->ca().string());
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak
    const long before = status_kib("VmRSS");
    try {
        const auto response = client.get(server_->origin() + "/check", "Tarvik",
                                         {std::chrono::seconds(5), std::chrono::seconds(30)});
        static_cast<void>(read_whole_body(*response, MAX_ANSWER_BYTES));
        ADD_FAILURE() << "accepted";
    } catch (const platform::HttpError& error) {
        EXPECT_STREQ(error.what(), "The answer is larger than 64 KiB.");
    }
    const long peak = status_kib("VmHWM");
    // The first TLS exchange alone grows the process by 4-5 MiB here (the CA bundle, the TLS library's
    // tables); holding the answer would add its 10 MiB on top. A sanitizer's shadow memory grows with every
    // page touched, so there the growth says nothing of the program.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(peak - before, 8 * 1024) << "KiB grown while reading the answer";
#else
    static_cast<void>(peak);
    static_cast<void>(before);
#endif
}

// A reason phrase of 40 KB with a right-to-left override and a line break, through the real client: the error
// box gets the status and one short clean line of it.
TEST_F(UpdateOverHttpsTest, AHostileReasonPhraseReachesTheBoxCleanAndShort) {
    const std::string reason = "\xE2\x80\xAE" + std::string(40 * 1024, 'r') + "\x1B[2J";
    server_->set_routes(nlohmann::json{{"/check", {{"status", 502}, {"reason_hex", hex(reason)}}}}.dump());
    platform::CurlHttpClient client(certificates_->ca().string());
    try {
        const auto response = client.get(server_->origin() + "/check", "Tarvik",
                                         {std::chrono::seconds(5), std::chrono::seconds(30)});
        require_success_status(*response);
        ADD_FAILURE() << "accepted";
    } catch (const platform::HttpError& error) {
        EXPECT_EQ(check_failure_text(error.what()), "Could not reach the update server.\n\n502 " +
                                                        std::string(MAX_SHOWN_REASON, 'r') + "\xE2\x80\xA6");
    }
}

TEST_F(UpdateOverHttpsTest, ADripFeedingServerIsEndedAndTheNextDownloadMayStart) {
    server_->set_routes(R"({"/drip": {"body": "MZ0123456789abcdef", "chunk": 1, "drip_s": 0.4},
                            "/fast": {"body": "MZ"}})");
    check_and_accept(offer("/drip"));
    const auto start = std::chrono::steady_clock::now();
    run_threads_and_ui();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_TRUE(boxes_[0].starts_with("Update|Download failed:\n")) << boxes_[0];
    EXPECT_TRUE(fs::is_empty(work_ / "downloads")) << "the partial file is gone";

    check_and_accept(offer("/fast"));
    run_threads_and_ui();
    EXPECT_EQ(windows_.size(), 2u) << "the flag was cleared: a second download started";
    EXPECT_EQ(launcher_->launched.size(), 1u);
}

TEST_F(UpdateOverHttpsTest, ABodyLongerThanItsAnnouncedSizeIsRefusedAndDeleted) {
    server_->set_routes(R"({"/long": {"body": "0123456789", "no_length": true}})");
    check_and_accept(offer("/long", {{"size", 4}}));
    run_threads_and_ui();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], "Update|Download failed:\nThe download is longer than the 4 bytes it announced.");
    EXPECT_TRUE(launcher_->verified.empty());
    EXPECT_TRUE(fs::is_empty(work_ / "downloads"));
}

}  // namespace
}  // namespace tarvik::update
