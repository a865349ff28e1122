#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/http_client.h"
#include "platform/installer_launcher.h"
#include "platform/message_boxes.h"
#include "ui/post_to_ui.h"
#include "ui/progress_window.h"
#include "update/update_check.h"

namespace tarvik::update {

// What the update flow needs of the application.
struct UpdateFlowHost {
    // One client per exchange, made on the thread that uses it.
    std::function<std::unique_ptr<platform::HttpClient>()> make_http_client;
    // A modal box owned by the main window; UI thread; returns the user's answer.
    std::function<platform::BoxAnswer(platform::BoxKind kind, const std::string& title,
                                      const std::string& text)>
        show_message_box;
    ui::PostToUi post_to_ui;
    // A background thread that never keeps the process alive and is never joined.
    std::function<void(std::function<void()> body)> start_background_thread;
    // The progress window, owned by the main window; UI thread.
    std::function<std::unique_ptr<ui::ProgressWindowView>(const ui::ProgressWindowContent& content)>
        open_progress_window;
    // Null where the system starts no downloaded installer: an update is then left to the package manager.
    std::function<platform::InstallerLauncher*()> installer_launcher;
    // Ends the process at once with the exit code, doing nothing else first.
    std::function<void(int exit_code)> end_process;
    // How long the check's and the download's exchanges may take.
    platform::HttpTimeouts check_timeouts{std::chrono::seconds(15), std::chrono::seconds(60)};
    platform::HttpTimeouts download_timeouts{std::chrono::seconds(120), std::chrono::minutes(30)};
};

inline constexpr std::string_view DOWNLOAD_TITLE = "Update";
inline constexpr std::chrono::milliseconds EXIT_DELAY{
    1200};  // after the installer started, before the program ends

// The update check and the download it may lead to. Checks hold nothing but their own thread and answer, so
// several may run at once; a download is one at a time, because two would write the same file. Everything
// but check_for_updates() and the worker threads runs on the UI thread. Lives as long as the process.
class UpdateFlow {
  public:
    explicit UpdateFlow(UpdateFlowHost host);
    UpdateFlow(const UpdateFlow&) = delete;
    UpdateFlow& operator=(const UpdateFlow&) = delete;

    // Any thread: starts one check on a thread of its own and returns at once.
    void check_for_updates();

  private:
    // The check's thread: asks the service and posts what its answer leads to.
    void check_updates_worker();
    void handle_update_info(const UpdateInfo& data);
    void start_download(const UpdateInfo& data);
    void download_failed(ui::ProgressWindowView& win, const std::string& err);
    // The installer arrives downloaded, held and already verified (on the download's thread).
    void launch_installer(ui::ProgressWindowView& win, std::shared_ptr<platform::InstallerFile> installer,
                          const platform::Verdict& signature);
    void show_box(platform::BoxKind kind, std::string_view title, const std::string& text);

    UpdateFlowHost host_;
    // UI thread only. The window of the running (or last) download: kept after it closed, so that every
    // action posted for it finds it; replaced only by the next download, which starts after its last post.
    std::unique_ptr<ui::ProgressWindowView> progress_window_;
    bool download_under_way_ = false;
    // The installer that was started, held open until the process ends.
    std::shared_ptr<platform::InstallerFile> started_installer_;
};

}  // namespace tarvik::update
