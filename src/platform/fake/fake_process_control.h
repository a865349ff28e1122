#pragma once

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "app/process_control.h"

namespace tarvik::fake {

// Threads are queued for the test to run when it likes; ending the process throws, so the test goes on.
class FakeProcessControl final : public ProcessControl {
  public:
    struct Ended {
        int exit_code;
    };

    // The step set by before_end() runs first, as the real one does; each end counts as its own here.
    void end_process(int exit_code) override {
        std::function<void()> step;
        {
            std::lock_guard lock(mutex);
            step = before_end_step;
        }
        if (step) {
            step();
        }
        throw Ended{exit_code};
    }
    void before_end(std::function<void()> step) override {
        std::lock_guard lock(mutex);
        before_end_step = std::move(step);
    }
    void start_background_thread(std::function<void()> body) override {
        std::lock_guard lock(mutex);
        threads.push_back(std::move(body));
    }
    void start_reusable_thread(std::function<void()> body) override {
        start_background_thread(std::move(body));
    }

    // Runs the queued threads' bodies, in the order started, on the calling thread.
    void run_threads() {
        std::vector<std::function<void()>> started;
        {
            std::lock_guard lock(mutex);
            started.swap(threads);
        }
        for (auto& body : started) {
            body();
        }
    }

    std::mutex mutex;
    std::vector<std::function<void()>> threads;
    std::function<void()> before_end_step;
};

}  // namespace tarvik::fake
