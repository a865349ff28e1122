#include "update/update_flow.h"
#include "update/http_exchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/constants.h"
#include "platform/fake/fake_desktop.h"
#include "platform/fake/fake_http_client.h"
#include "platform/fake/fake_installer_launcher.h"
#include "platform/fake/fake_process_control.h"
#include "running_version.h"
#include "update_test_directory.h"

namespace tarvik::update {
namespace {

using platform::BoxAnswer;
using platform::BoxKind;

using namespace std::chrono_literals;

struct Post {
    std::chrono::milliseconds delay;
    std::function<void()> action;
};

// The flow over fakes: threads are queued until the test runs them, posts until it turns the UI loop.
class UpdateFlowTest : public ::testing::Test {
  protected:
    UpdateFlowTest()
        : flow_(UpdateFlowHost{
              .make_http_client = [this] { return std::make_unique<fake::FakeHttpClient>(server_); },
              .show_message_box =
                  [this](BoxKind kind, const std::string& title, const std::string& text) {
                      boxes_.shown.push_back({kind, &owner_, title, text});
                      if (on_box_) {
                          on_box_();
                      }
                      return kind == BoxKind::YesNo ? answer_ : BoxAnswer::Ok;
                  },
              .post_to_ui =
                  [this](std::chrono::milliseconds delay, std::function<void()> action) {
                      posts_.push_back({delay, std::move(action)});
                  },
              .start_background_thread =
                  [this](std::function<void()> body) { process_.start_background_thread(std::move(body)); },
              .open_progress_window =
                  [this](const ui::ProgressWindowContent& content) {
                      auto window = std::make_unique<fake::FakeProgressWindow>();
                      window->content = content;
                      windows_.push_back(window.get());
                      return window;
                  },
              .installer_launcher = [this] { return launcher_in_use_; },
              .end_process = [this](int exit_code) { exit_codes_.push_back(exit_code); },
          }) {}

    // Runs the queued threads and every post with a delay of 0, in order, until neither has anything left.
    void run_threads_and_ui() {
        while (true) {
            process_.run_threads();
            auto due =
                std::find_if(posts_.begin(), posts_.end(), [](const Post& p) { return p.delay == 0ms; });
            if (due == posts_.end()) {
                if (process_.threads.empty()) {
                    return;
                }
                continue;
            }
            auto action = std::move(due->action);
            posts_.erase(due);
            action();
        }
    }

    void check(fake::ScriptedAnswer answer) {
        server_.script(std::move(answer));
        flow_.check_for_updates();
        run_threads_and_ui();
    }

    static fake::ScriptedAnswer json_answer(const std::string& body) { return {.body_pieces = {body}}; }

    // The user's Yes to `info`: a check answered with it (before whatever is scripted for the download), its
    // thread run and its question answered. Returns with the download's thread started but not run, and
    // without the question among the boxes shown.
    void say_yes_to(const UpdateInfo& info) {
        answer_ = BoxAnswer::Yes;
        server_.answers.push_front(json_answer(info.dump()));
        const std::size_t posts_before = posts_.size();
        const std::size_t boxes_before = boxes_.shown.size();
        flow_.check_for_updates();
        // Only the check's thread: a download started earlier stays queued.
        auto check_thread = std::move(process_.threads.back());
        process_.threads.pop_back();
        check_thread();
        ASSERT_EQ(posts_.size(), posts_before + 1) << "the check posts its answer";
        auto decision = std::move(posts_.back().action);
        posts_.pop_back();
        decision();
        ASSERT_GT(boxes_.shown.size(), boxes_before);
        EXPECT_EQ(boxes_.shown[boxes_before].kind, BoxKind::YesNo);
        boxes_.shown.erase(boxes_.shown.begin() + static_cast<std::ptrdiff_t>(boxes_before));
    }

    UpdateInfo offer() const {
        return {{"configured", true},
                {"update_available", true},
                {"latest_version", testing_support::newer_version()},
                {"download_url", "https://example.test/TarvikSetup-1.2.0.exe"},
                {"asset_name", "TarvikSetup-1.2.0.exe"}};
    }

    std::vector<std::string> box_texts() const {
        std::vector<std::string> texts;
        for (const auto& box : boxes_.shown) {
            texts.push_back(box.title + "|" + box.text);
        }
        return texts;
    }

    fake::FakeHttpServer server_;
    fake::FakeMessageBoxes boxes_;
    fake::FakeMainWindow owner_;
    BoxAnswer answer_ = BoxAnswer::No;
    std::function<void()> on_box_;
    std::vector<Post> posts_;
    fake::FakeProcessControl process_;
    std::vector<fake::FakeProgressWindow*> windows_;
    TestDirectory directory_;
    fake::FakeInstallerLauncher launcher_{directory_.path()};
    platform::InstallerLauncher* launcher_in_use_ = &launcher_;
    std::vector<int> exit_codes_;
    UpdateFlow flow_;
};

TEST_F(UpdateFlowTest, TheCheckAsksTheServiceOnItsOwnThreadAndShowsTheAnswer) {
    server_.script(json_answer(R"({"configured": true})"));
    flow_.check_for_updates();
    EXPECT_TRUE(server_.requests.empty()) << "the calling thread only starts the worker";
    ASSERT_EQ(process_.threads.size(), 1u);
    run_threads_and_ui();
    ASSERT_EQ(server_.requests.size(), 1u);
    EXPECT_EQ(server_.requests[0].url, std::string(UPDATE_BASE_URL) +
                                           "/api/update/check?platform=" + std::string(UPDATE_PLATFORM) +
                                           "&current_version=" + percent_encode(APP_VERSION));
    EXPECT_EQ(server_.requests[0].user_agent, "Tarvik");
    EXPECT_EQ(server_.requests[0].timeouts.each_wait, std::chrono::seconds(15));
    EXPECT_EQ(server_.requests[0].timeouts.whole_exchange, std::chrono::seconds(60));
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].kind, BoxKind::Information);
    EXPECT_EQ(box_texts()[0],
              "Check for Updates|You are running the latest version (v" + std::string(APP_VERSION) + ").");
}

TEST_F(UpdateFlowTest, EveryFailedExchangeGivesTheOneErrorBoxWithTheLayersText) {
    struct Case {
        const char* name;
        fake::ScriptedAnswer answer;
        std::string error;  // empty: any text from the parser
    };
    std::vector<Case> cases;
    cases.push_back({"404", {.status = 404, .reason = "Not Found", .body_pieces = {"{}"}}, "404 Not Found"});
    cases.push_back({"503 without a reason", {.status = 503, .reason = ""}, "503"});
    // The server's reason phrase is its own words: one short line without controls, whatever it sent.
    cases.push_back({"a 40 KB reason with a right-to-left override",
                     {.status = 502, .reason = "\xE2\x80\xAE" + std::string(40000, 'x') + "\r\nX-Fake: 1"},
                     "502 " + std::string(MAX_SHOWN_REASON, 'x') + "\xE2\x80\xA6"});
    // Whatever a layer below quotes of the server's words stays plain text and bounded.
    cases.push_back({"controls in a layer's text",
                     {.request_failure = "reset\x1B[8m by \xE2\x81\xA6peer\x07" + std::string(2000, 'y')},
                     "reset[8m by peer" + std::string(MAX_SHOWN_ERROR - 16, 'y') + "\xE2\x80\xA6"});
    cases.push_back(
        {"time-out", {.request_failure = "The connection timed out."}, "The connection timed out."});
    cases.push_back(
        {"failing read", {.body_pieces = {"{"}, .body_failure = "Connection reset."}, "Connection reset."});
    cases.push_back({"not UTF-8", json_answer("{\"notes\": \"\xFF\"}"), "The answer is not valid UTF-8."});
    cases.push_back({"byte-order mark", json_answer("\xEF\xBB\xBF{}"), ""});
    cases.push_back({"not JSON", json_answer("<html></html>"), ""});
    cases.push_back({"over 64 KiB",
                     {.body_pieces = {"{\"notes\": \"" + std::string(64 * 1024, 'x') + "\"}"}},
                     "The answer is larger than 64 KiB."});
    for (auto& c : cases) {
        boxes_.shown.clear();
        check(std::move(c.answer));
        ASSERT_EQ(boxes_.shown.size(), 1u) << c.name;
        EXPECT_EQ(boxes_.shown[0].kind, BoxKind::Error) << c.name;
        EXPECT_EQ(boxes_.shown[0].title, "Check for Updates") << c.name;
        const std::string prefix = "Could not reach the update server.\n\n";
        if (c.error.empty()) {
            EXPECT_TRUE(boxes_.shown[0].text.starts_with(prefix)) << c.name;
            EXPECT_GT(boxes_.shown[0].text.size(), prefix.size()) << c.name;
        } else {
            EXPECT_EQ(boxes_.shown[0].text, prefix + c.error) << c.name;
        }
    }
}

TEST_F(UpdateFlowTest, NoLeavesEverythingAndTwoChecksGiveTwoBoxes) {
    server_.script(json_answer(offer().dump()));
    server_.script(json_answer("[]"));
    flow_.check_for_updates();
    flow_.check_for_updates();
    run_threads_and_ui();
    ASSERT_EQ(boxes_.shown.size(), 2u);
    EXPECT_EQ(boxes_.shown[0].kind, BoxKind::YesNo);
    EXPECT_EQ(boxes_.shown[0].title, "Update Available");
    EXPECT_EQ(box_texts()[1], "Check for Updates|The update service is not available right now.");
    EXPECT_TRUE(windows_.empty());
    EXPECT_EQ(server_.requests.size(), 2u) << "no download after No";
}

TEST_F(UpdateFlowTest, YesDownloadsShowsProgressVerifiesLaunchesAndEndsTheProcessLater) {
    answer_ = BoxAnswer::Yes;
    server_.script(json_answer(offer().dump()));
    const std::string body(200 * 1024, 'i');
    server_.script({.headers = {{"content-length", std::to_string(body.size())}}, .body_pieces = {body}});
    flow_.check_for_updates();
    run_threads_and_ui();
    ASSERT_EQ(windows_.size(), 1u);
    EXPECT_EQ(windows_[0]->content.title, "Updating Tarvik");
    EXPECT_EQ(windows_[0]->values, (std::vector<int>{32, 64, 96, 100}));
    EXPECT_EQ(windows_[0]->texts, (std::vector<std::string>{"32%", "64%", "96%", "100%"}));
    EXPECT_TRUE(windows_[0]->closed);
    ASSERT_EQ(launcher_.launched.size(), 1u);
    const auto installer = launcher_.launched[0];
    EXPECT_EQ(installer.filename(), "TarvikSetup-1.2.0.exe");
    EXPECT_EQ(launcher_.verified, (std::vector<std::filesystem::path>{installer}));
    EXPECT_EQ(launcher_.verified_finished, (std::vector<bool>{true}));
    EXPECT_TRUE(TestDirectory::read(installer) == body) << "a started installer stays";
    EXPECT_EQ(boxes_.shown.size(), 1u) << "only the question";
    ASSERT_EQ(posts_.size(), 1u);
    EXPECT_EQ(posts_[0].delay, 1200ms);
    EXPECT_TRUE(exit_codes_.empty());
    posts_[0].action();
    EXPECT_EQ(exit_codes_, (std::vector<int>{0}));
}

TEST_F(UpdateFlowTest, ClosingTheProgressWindowDoesNotCancel) {
    server_.script({.headers = {{"Content-Length", "4"}}, .body_pieces = {"ab", "cd"}});
    say_yes_to(offer());
    ASSERT_EQ(windows_.size(), 1u);
    windows_[0]->closed = true;  // the user's close button
    run_threads_and_ui();
    EXPECT_TRUE(windows_[0]->values.empty()) << "updates for a closed window are dropped";
    EXPECT_EQ(launcher_.launched.size(), 1u);
    ASSERT_EQ(posts_.size(), 1u);
    EXPECT_EQ(posts_[0].delay, 1200ms);
}

TEST_F(UpdateFlowTest, ARefusedSignatureOrAFailedLaunchLeavesNoFile) {
    launcher_.verify_refusal = "No signature was found in the file.";
    server_.script({.body_pieces = {"unsigned"}});
    say_yes_to(offer());
    run_threads_and_ui();
    EXPECT_TRUE(std::filesystem::is_empty(directory_.path()));
    EXPECT_TRUE(launcher_.launched.empty());
    EXPECT_EQ(box_texts(),
              (std::vector<std::string>{
                  "Update|Could not launch the installer:\nNo signature was found in the file."}));
    EXPECT_EQ(boxes_.shown[0].kind, BoxKind::Error);

    boxes_.shown.clear();
    launcher_.verify_refusal.reset();
    launcher_.launch_failure = "The operation was canceled by the user.";
    server_.script({.body_pieces = {"signed"}});
    say_yes_to(offer());
    run_threads_and_ui();
    EXPECT_EQ(launcher_.launched_file_existed, (std::vector<bool>{true}));
    EXPECT_TRUE(std::filesystem::is_empty(directory_.path()));
    EXPECT_EQ(box_texts(),
              (std::vector<std::string>{
                  "Update|Could not launch the installer:\nThe operation was canceled by the user."}));
    EXPECT_TRUE(posts_.empty()) << "the program runs on";
    EXPECT_TRUE(exit_codes_.empty());
}

TEST_F(UpdateFlowTest, AFailedDownloadClosesTheWindowAndSaysWhy) {
    server_.script({.status = 404, .reason = "Not Found"});
    say_yes_to(offer());
    run_threads_and_ui();
    ASSERT_EQ(windows_.size(), 1u);
    EXPECT_TRUE(windows_[0]->closed);
    EXPECT_EQ(box_texts(), (std::vector<std::string>{"Update|Download failed:\n404 Not Found"}));
    EXPECT_TRUE(launcher_.verified.empty());

    boxes_.shown.clear();
    UpdateInfo name_not_text = offer();
    name_not_text["asset_name"] = 7;
    say_yes_to(name_not_text);
    run_threads_and_ui();
    EXPECT_EQ(box_texts(),
              (std::vector<std::string>{"Update|Download failed:\nThe installer's file name is not text."}));
}

TEST_F(UpdateFlowTest, NoDownloadUrlGivesOnlyItsBox) {
    for (const char* url : {"null", R"("")", "false", "0"}) {
        boxes_.shown.clear();
        UpdateInfo info = offer();
        info["download_url"] = UpdateInfo::parse(url);
        say_yes_to(info);
        EXPECT_EQ(box_texts(),
                  (std::vector<std::string>{"Update|No download URL was provided by the server."}))
            << url;
        EXPECT_EQ(boxes_.shown[0].kind, BoxKind::Error);
    }
    UpdateInfo info = offer();
    info.erase("download_url");
    say_yes_to(info);
    EXPECT_TRUE(windows_.empty());
    EXPECT_TRUE(process_.threads.empty());
}

TEST_F(UpdateFlowTest, ASecondYesWhileDownloadingStartsNothing) {
    say_yes_to(offer());
    say_yes_to(offer());
    EXPECT_EQ(windows_.size(), 1u);
    EXPECT_EQ(process_.threads.size(), 1u);
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].kind, BoxKind::Information);
    EXPECT_EQ(box_texts()[0], "Update|A download of the update is already under way.");

    // Once the first has failed, a new one may start.
    server_.script({.request_failure = "The server name could not be resolved."});
    run_threads_and_ui();
    say_yes_to(offer());
    EXPECT_EQ(windows_.size(), 2u);
}

TEST_F(UpdateFlowTest, TheSignatureIsCheckedOnTheDownloadsThreadAndTheResultGoesToTheUiThread) {
    server_.script({.body_pieces = {"signed"}});
    say_yes_to(offer());
    process_.run_threads();
    EXPECT_EQ(launcher_.verified.size(), 1u) << "checked before anything is posted back";
    EXPECT_TRUE(launcher_.launched.empty());
    run_threads_and_ui();
    EXPECT_EQ(launcher_.launched.size(), 1u);
}

TEST_F(UpdateFlowTest, AnOfferForAVersionThatIsNotNewerIsNotBelieved) {
    for (const std::string& latest : {testing_support::older_version(), std::string(APP_VERSION),
                                      std::string("0.9"), std::string("not-a-version!")}) {
        boxes_.shown.clear();
        UpdateInfo answer = offer();
        answer["latest_version"] = latest;
        check(json_answer(answer.dump()));
        EXPECT_EQ(box_texts(),
                  (std::vector<std::string>{"Check for Updates|You are running the latest version (v" +
                                            std::string(APP_VERSION) + ")."}))
            << latest;
    }
    EXPECT_TRUE(windows_.empty());
}

TEST_F(UpdateFlowTest, ServerTextIsShownClean) {
    UpdateInfo answer = offer();
    answer["notes"] = "Fixes\r\n\u202Eexe.txt\u200B and \x1B[2Jmore\u2066";
    check(json_answer(answer.dump()));
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_NE(boxes_.shown[0].text.find("\n\nFixes\nexe.txt and [2Jmore\n\n"), std::string::npos)
        << boxes_.shown[0].text;

    boxes_.shown.clear();
    answer["latest_version"] = "9.9.9\u202E";
    check(json_answer(answer.dump()));
    EXPECT_EQ(boxes_.shown[0].kind, BoxKind::Information) << "not a version, so not newer";
}

TEST_F(UpdateFlowTest, WithoutALauncherAnUpdateIsLeftToThePackageManager) {
    launcher_in_use_ = nullptr;
    answer_ = BoxAnswer::Yes;
    check(json_answer(offer().dump()));
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].kind, BoxKind::Information);
    EXPECT_EQ(boxes_.shown[0].title, "Update Available");
    EXPECT_TRUE(
        boxes_.shown[0].text.ends_with("Update Tarvik with your package manager, or install the Debian "
                                       "package from the publisher."));
    EXPECT_TRUE(windows_.empty());
    EXPECT_EQ(server_.requests.size(), 1u) << "nothing downloaded";
}

}  // namespace
}  // namespace tarvik::update
