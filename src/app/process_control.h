#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace tarvik {

// How the application ends the process and starts its background threads; a seam, so that the start order,
// the second-instance path and the ways out can be tested without ending the test.
class ProcessControl {
  public:
    virtual ~ProcessControl() = default;

    // Ends the process at once with `exit_code`, after the step set by before_end() and flushing standard
    // output; no destructor runs. Does not return in the real program.
    virtual void end_process(int exit_code) = 0;

    // Any thread: what must happen before the process ends, whichever way it ends (what the system cannot
    // take down for the process, such as a notification icon). It replaces an earlier step, runs at most
    // once, on the thread that ends the process, and must finish within a bounded time.
    virtual void before_end(std::function<void()> step) = 0;

    // A background thread: it never keeps the process alive and is never joined.
    virtual void start_background_thread(std::function<void()> body) = 0;

    // The same for a short body that leaves nothing behind on its thread (no message queue, COM apartment or
    // thread-local state): it may run on a thread that an earlier such body has finished with, which begins
    // at once where a new thread can take far longer to start. Bodies never wait for each other.
    virtual void start_reusable_thread(std::function<void()> body) = 0;
};

// The real process: std::_Exit and detached std::threads. Reusable threads park once their body returns and
// take the next body handed to them; one is parked from the start, so the first body meets a waiting thread
// too.
class SystemProcessControl final : public ProcessControl {
  public:
    SystemProcessControl();

    void end_process(int exit_code) override;
    void before_end(std::function<void()> step) override;
    void start_background_thread(std::function<void()> body) override;
    void start_reusable_thread(std::function<void()> body) override;

    // Runs the step set by before_end(), if one is set and has not run yet: end_process() does, and so does
    // the report of a crash, which ends the process its own way. Any thread.
    void run_before_end();

    // Reusable threads now waiting for a body.
    int parked_threads() const;

  private:
    struct Parking;
    static void run_reusable_thread(const std::shared_ptr<Parking>& parking, std::function<void()> body);

    std::mutex before_end_lock_;
    std::function<void()> before_end_;  // guarded by before_end_lock_

    // Shared with the parked threads, which outlive this object when the process ends by returning from main.
    std::shared_ptr<Parking> parking_;
};

}  // namespace tarvik
