#include "app/process_control.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace tarvik {

struct SystemProcessControl::Parking {
    std::mutex mutex;
    std::condition_variable handed_over;
    // Bodies handed to parked threads and not yet taken; never more than the threads that will take them.
    std::deque<std::function<void()>> bodies;
    // Parked threads that no body has been handed to yet.
    int unclaimed = 0;
};

// A reusable thread's life: its first body (none for a thread parked in advance), then each body handed to
// it, for as long as the process runs.
void SystemProcessControl::run_reusable_thread(const std::shared_ptr<Parking>& parking,
                                               std::function<void()> body) {
    for (;;) {
        if (body) {
            body();
            // The captures go now, not when the next body comes.
            body = nullptr;
        }
        std::unique_lock lock(parking->mutex);
        ++parking->unclaimed;
        parking->handed_over.wait(lock, [&] { return !parking->bodies.empty(); });
        body = std::move(parking->bodies.front());
        parking->bodies.pop_front();
    }
}

SystemProcessControl::SystemProcessControl() : parking_(std::make_shared<Parking>()) {
    std::thread(run_reusable_thread, parking_, std::function<void()>()).detach();
}

void SystemProcessControl::end_process(int exit_code) {
    run_before_end();
    std::fflush(nullptr);
    std::_Exit(exit_code);
}

void SystemProcessControl::before_end(std::function<void()> step) {
    std::lock_guard lock(before_end_lock_);
    before_end_ = std::move(step);
}

void SystemProcessControl::run_before_end() {
    std::function<void()> step;
    {
        std::lock_guard lock(before_end_lock_);
        step.swap(before_end_);
    }
    // Outside the lock: the step may wait for another thread that is itself on its way out here.
    if (step) {
        step();
    }
}

void SystemProcessControl::start_background_thread(std::function<void()> body) {
    std::thread(std::move(body)).detach();
}

void SystemProcessControl::start_reusable_thread(std::function<void()> body) {
    {
        std::lock_guard lock(parking_->mutex);
        if (parking_->unclaimed > 0) {
            --parking_->unclaimed;
            parking_->bodies.push_back(std::move(body));
            parking_->handed_over.notify_one();
            return;
        }
    }
    // Every reusable thread is busy: one more joins them, and parks in its turn.
    std::thread(run_reusable_thread, parking_, std::move(body)).detach();
}

int SystemProcessControl::parked_threads() const {
    std::lock_guard lock(parking_->mutex);
    return parking_->unclaimed;
}

}  // namespace tarvik
