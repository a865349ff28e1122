#pragma once

#include <functional>

namespace tarvik {

// How the application ends the process and starts its background threads; a seam, so that the start order,
// the second-instance path and the ways out can be tested without ending the test.
class ProcessControl {
  public:
    virtual ~ProcessControl() = default;

    // Ends the process at once with `exit_code`, after flushing standard output; no destructor runs. Does not
    // return in the real program.
    virtual void end_process(int exit_code) = 0;

    // A background thread: it never keeps the process alive and is never joined.
    virtual void start_background_thread(std::function<void()> body) = 0;
};

// The real process: std::_Exit and detached std::threads.
class SystemProcessControl final : public ProcessControl {
  public:
    void end_process(int exit_code) override;
    void start_background_thread(std::function<void()> body) override;
};

}  // namespace tarvik
