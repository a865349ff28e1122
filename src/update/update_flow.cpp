#include "update/update_flow.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <memory>
#include <utility>

#include "common/constants.h"
#include "common/failure_description.h"
#include "common/settings_record.h"
#include "common/shown_text.h"
#include "update/download.h"
#include "update/http_exchange.h"

namespace tarvik::update {

using namespace std::chrono_literals;
namespace {

// The text a failure is reported with: its message, or its kind when it has none.
std::string failure_text(const std::exception_ptr& failure) {
    const FailureDescription description = describe_failure(failure);
    return description.message.empty() ? description.kind : description.message;
}

std::string launch_failure_text(const std::string& error) {
    std::string text = "Could not launch the installer:\n";
    text += shown_text(error, MAX_SHOWN_ERROR, ShownLines::Kept);
    return text;
}

// A launcher step's verdict, with a step that throws counted as refusing: either way the program runs on.
template <typename Step>
platform::Verdict verdict_of(Step&& step) {
    try {
        return step();
    } catch (...) {
        return platform::Verdict::refused(failure_text(std::current_exception()));
    }
}

}  // namespace

UpdateFlow::UpdateFlow(UpdateFlowHost host) : host_(std::move(host)) {}

void UpdateFlow::check_for_updates() {
    host_.start_background_thread([this] { check_updates_worker(); });
}

void UpdateFlow::check_updates_worker() {
    // Exactly one post, whatever happens: the decision with the answer, or the error box with its text.
    std::function<void()> outcome;
    try {
        const auto client = host_.make_http_client();
        const auto response = client->get(update_check_url(UPDATE_BASE_URL, UPDATE_PLATFORM, APP_VERSION),
                                          APP_NAME, host_.check_timeouts);
        require_success_status(*response);
        UpdateInfo answer = parse_update_answer(read_whole_body(*response, MAX_ANSWER_BYTES));
        outcome = [this, answer = std::move(answer)] { handle_update_info(answer); };
    } catch (...) {
        outcome = [this, error = failure_text(std::current_exception())] {
            show_box(platform::BoxKind::Error, CHECK_TITLE, check_failure_text(error));
        };
    }
    host_.post_to_ui(0ms, std::move(outcome));
}

void UpdateFlow::handle_update_info(const UpdateInfo& data) {
    const UpdateRoute route =
        host_.installer_launcher() != nullptr ? UpdateRoute::Download : UpdateRoute::PackageManager;
    const UpdateDecision decision = decide_update(data, APP_VERSION, route);
    if (decision.kind == UpdateDecision::Kind::Information) {
        show_box(platform::BoxKind::Information, decision.title, decision.text);
        return;
    }
    if (host_.show_message_box(platform::BoxKind::YesNo, decision.title, decision.text) ==
        platform::BoxAnswer::Yes) {
        start_download(data);
    }
}

void UpdateFlow::start_download(const UpdateInfo& data) {
    if (host_.installer_launcher() == nullptr) {
        return;  // nothing downloaded is started here; the decision said how to update instead
    }
    const auto url = data.find("download_url");
    if (url == data.end() || !is_on(*url)) {
        show_box(platform::BoxKind::Error, DOWNLOAD_TITLE, "No download URL was provided by the server.");
        return;
    }
    if (download_under_way_) {
        show_box(platform::BoxKind::Information, DOWNLOAD_TITLE,
                 "A download of the update is already under way.");
        return;
    }
    progress_window_ = host_.open_progress_window(ui::progress_window_content());
    download_under_way_ = true;
    ui::ProgressWindowView* const win = progress_window_.get();

    // A window the user closed ignores the call; any other failure of it only loses this update of the bar.
    auto set_progress = [win](std::int64_t p) {
        try {
            win->set_progress(static_cast<int>(std::min<std::int64_t>(p, std::numeric_limits<int>::max())),
                              std::to_string(p) + "%");
        } catch (...) {
        }
    };
    auto worker = [this, data, win, set_progress] {
        std::function<void()> outcome;
        try {
            const auto client = host_.make_http_client();
            const auto on_progress = [&](std::int64_t p) {
                host_.post_to_ui(0ms, [set_progress, p] { set_progress(p); });
            };
            std::shared_ptr<platform::InstallerFile> installer = download_installer(
                *client, data, *host_.installer_launcher(), host_.download_timeouts, on_progress);
            // Here rather than on the UI thread: checking revocation may wait for the network.
            platform::Verdict signature = verdict_of([&] { return installer->verify_signature(); });
            outcome = [this, win, installer = std::move(installer), signature]() mutable {
                launch_installer(*win, std::move(installer), signature);
            };
        } catch (...) {
            outcome = [this, win, error = failure_text(std::current_exception())] {
                download_failed(*win, error);
            };
        }
        host_.post_to_ui(0ms, std::move(outcome));
    };
    try {
        host_.start_background_thread(std::move(worker));
    } catch (...) {
        download_failed(*win, failure_text(std::current_exception()));
    }
}

void UpdateFlow::download_failed(ui::ProgressWindowView& win, const std::string& err) {
    try {
        win.close();
    } catch (...) {
    }
    download_under_way_ = false;
    std::string text = "Download failed:\n";
    text += shown_text(err, MAX_SHOWN_ERROR, ShownLines::Kept);
    show_box(platform::BoxKind::Error, DOWNLOAD_TITLE, text);
}

void UpdateFlow::launch_installer(ui::ProgressWindowView& win,
                                  std::shared_ptr<platform::InstallerFile> installer,
                                  const platform::Verdict& signature) {
    try {
        win.close();
    } catch (...) {
    }
    if (!signature.is_accepted()) {
        installer.reset();  // the file and its folder go
        download_under_way_ = false;
        show_box(platform::BoxKind::Error, DOWNLOAD_TITLE, launch_failure_text(signature.reason()));
        return;
    }
    const platform::Verdict started = verdict_of([&] { return installer->launch(); });
    if (!started.is_accepted()) {
        // Nothing could use the file again: every download makes a new one.
        installer.reset();
        download_under_way_ = false;
        show_box(platform::BoxKind::Error, DOWNLOAD_TITLE, launch_failure_text(started.reason()));
        return;
    }
    started_installer_ = std::move(installer);
    // The installer replaces the program's files, so the program makes way for it, as the question said. The
    // download stays "under way" until then: a second one would write the file that is being run.
    host_.post_to_ui(EXIT_DELAY, [end_process = host_.end_process] { end_process(0); });
}

void UpdateFlow::show_box(platform::BoxKind kind, std::string_view title, const std::string& text) {
    host_.show_message_box(kind, std::string(title), text);
}

}  // namespace tarvik::update
