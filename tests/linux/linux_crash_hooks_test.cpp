#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/crash_hooks.h"

// Exported (not in an anonymous namespace) and never inlined, so that the trace can name it as the place of
// the throw.
[[gnu::noinline]] void fail_deep_inside_start_order();
void fail_deep_inside_start_order() {
    throw std::runtime_error("the tray icon cannot be set up");
}

namespace tarvik::platform {
namespace {

// Death test statements run inside a catch-all, so the failure is let loose where nothing can catch it: at
// the top of a thread of its own.
template <typename Failing>
void let_escape(Failing failing) {
    std::thread(failing).join();
}

void print_trace_and_flush(const std::string& trace) {
    std::fputs(("TRACE<" + trace + ">").c_str(), stderr);
    std::fflush(stderr);
}

TEST(LinuxCrashHooksDeathTest, UncaughtExceptionGivesTheHandlerWhereKindAndMessageThenEndsWithAFailureCode) {
    EXPECT_EXIT(
        {
            install_crash_hooks(print_trace_and_flush);
            let_escape(fail_deep_inside_start_order);
        },
        ::testing::ExitedWithCode(3),
        // ".*", not "[^>]*": frames of templates, such as the thread's own, hold '>' in their names.
        "TRACE<.*fail_deep_inside_start_order.*\nstd::runtime_error: the tray icon cannot be set up\n>");
}

TEST(LinuxCrashHooksDeathTest, ExceptionOfAnyTypeIsDescribedByItsType) {
    EXPECT_EXIT(
        {
            install_crash_hooks(print_trace_and_flush);
            let_escape([] { throw 42; });
        },
        ::testing::ExitedWithCode(3), "\nint\n>");
}

// Only the report marker goes to standard error, so "exactly one report" is "exactly one #".
constexpr const char* ONE_REPORT = "^[^#]*#[^#]*$";

TEST(LinuxCrashHooksDeathTest, ThreadsFailingAtOnceGiveOneReport) {
    EXPECT_EXIT(
        {
            install_crash_hooks([](const std::string&) {
                std::fputs("#", stderr);
                std::fflush(stderr);
                // Long enough for the other thread to fail while this report is still running.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            });
            std::atomic<bool> go{false};
            std::thread first([&] {
                while (!go) {
                }
                throw std::runtime_error("first");
            });
            std::thread second([&] {
                while (!go) {
                }
                throw std::runtime_error("second");
            });
            go = true;
            first.join();
            second.join();
        },
        ::testing::ExitedWithCode(3), ONE_REPORT);
}

TEST(LinuxCrashHooksDeathTest, FailureInsideTheReportEndsTheProcessAtOnce) {
    EXPECT_EXIT(
        {
            install_crash_hooks([](const std::string&) {
                std::fputs("#", stderr);
                std::fflush(stderr);
                std::terminate();
            });
            let_escape([] { throw std::runtime_error("first"); });
        },
        ::testing::ExitedWithCode(3), ONE_REPORT);
}

}  // namespace
}  // namespace tarvik::platform
