#pragma once

#include <memory>

#include "platform/ui_loop.h"

class QApplication;
class QObject;

namespace tarvik::platform {

// The Qt application and its event loop. Make it on the main thread, which becomes the UI thread, and make
// only one at a time.
class LinuxUiLoop final : public UiLoop {
  public:
    LinuxUiLoop();
    ~LinuxUiLoop() override;

    LinuxUiLoop(const LinuxUiLoop&) = delete;
    LinuxUiLoop& operator=(const LinuxUiLoop&) = delete;

    void post(std::function<void()> action) override;
    void start_timer(std::chrono::milliseconds delay, std::function<void()> action) override;
    void run() override;
    void stop() override;

  private:
    // QApplication keeps references to argc and argv for its whole life.
    int argc_ = 1;
    char program_name_[7] = "tarvik";
    char* argv_[2] = {program_name_, nullptr};
    std::unique_ptr<QApplication> application_;
    // Posted actions and timers run in this object's thread, the UI thread, whoever posts them.
    std::unique_ptr<QObject> context_;
};

}  // namespace tarvik::platform
