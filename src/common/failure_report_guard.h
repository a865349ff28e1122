#pragma once

#include <atomic>
#include <thread>

namespace tarvik {

// Lets exactly one failure of the process be reported. The crash hooks of both systems ask it before they
// report: the first thread to fail reports; that thread failing again inside the report must end the process
// at once (reporting again would recurse); any other thread that fails meanwhile must wait for the first
// report to end the process, so that two reports never interleave.
class FailureReportGuard {
  public:
    enum class Turn {
        report,                  // the first failure: report it
        failed_while_reporting,  // the reporting thread failed again: end the process now
        another_is_reporting,    // wait; the reporting thread ends the process
    };

    Turn claim() noexcept {
        const std::thread::id this_thread = std::this_thread::get_id();
        std::thread::id expected{};
        if (reporter_.compare_exchange_strong(expected, this_thread)) {
            return Turn::report;
        }
        return expected == this_thread ? Turn::failed_while_reporting : Turn::another_is_reporting;
    }

  private:
    std::atomic<std::thread::id> reporter_{};
};

}  // namespace tarvik
