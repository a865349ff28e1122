#include "common/failure_report_guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tarvik {
namespace {

using Turn = FailureReportGuard::Turn;

TEST(FailureReportGuard, FirstClaimReportsAndTheSameThreadAgainMustEndAtOnce) {
    FailureReportGuard guard;
    EXPECT_EQ(guard.claim(), Turn::report);
    EXPECT_EQ(guard.claim(), Turn::failed_while_reporting);
    Turn other = Turn::report;
    std::thread([&] { other = guard.claim(); }).join();
    EXPECT_EQ(other, Turn::another_is_reporting);
}

TEST(FailureReportGuard, ThreadsFailingAtOnceGetExactlyOneReport) {
    FailureReportGuard guard;
    std::atomic<bool> go{false};
    std::atomic<int> reports{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        // Each thread spins until go is set, so the claims come close together instead of
        // following the order in which the threads were started.
        threads.emplace_back([&] {
            while (!go) {
            }
            if (guard.claim() == Turn::report) ++reports;
        });
    }
    go = true;
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(reports, 1);
}

}  // namespace
}  // namespace tarvik
