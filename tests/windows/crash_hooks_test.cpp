#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "platform/crash_hooks.h"

namespace tarvik::platform {
namespace {

// The hooks end the process, so each case runs in a child process (a death test) that writes the trace it
// was handed to stderr for the parent to match. Line breaks become '~': gtest's regex on Windows has no way
// to match across lines.
void install_hooks_writing_to_stderr() {
    install_crash_hooks([](const std::string& trace) {
        std::string one_line = trace;
        std::replace(one_line.begin(), one_line.end(), '\n', '~');
        std::fprintf(stderr, "handler got: %s\n", one_line.c_str());
        std::fflush(stderr);
    });
}

// A thread started with CreateThread has no C++ frame above its body: an exception thrown there reaches the
// top of the thread exactly as one escaping main would.
DWORD WINAPI throw_runtime_error(void*) {
    throw std::runtime_error("settings window is gone");
}

DWORD WINAPI throw_int(void*) {
    throw 42;
}

DWORD WINAPI write_through_null(void*) {
    *static_cast<volatile int*>(nullptr) = 1;
    return 0;
}

void run_on_bare_thread(LPTHREAD_START_ROUTINE body) {
    const HANDLE thread = CreateThread(nullptr, 0, body, nullptr, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
}

bool exited_with_access_violation(int exit_status) {
    // Windows reports the full code; Wine's process exit keeps only its low byte when read from outside.
    return static_cast<DWORD>(exit_status) == EXCEPTION_ACCESS_VIOLATION || exit_status == 5;
}

TEST(WindowsCrashHooksDeathTest, UncaughtExceptionIsReportedWithTypeMessageAndStack) {
    EXPECT_EXIT(
        {
            install_hooks_writing_to_stderr();
            run_on_bare_thread(&throw_runtime_error);
        },
        ::testing::ExitedWithCode(3),
        "handler got: Stack, innermost first:~  \\S+\\+0x\\w+~.*~std::runtime_error: settings window is "
        "gone~");
}

TEST(WindowsCrashHooksDeathTest, ExceptionOfAnyTypeIsReported) {
    EXPECT_EXIT(
        {
            install_hooks_writing_to_stderr();
            run_on_bare_thread(&throw_int);
        },
        ::testing::ExitedWithCode(3), "handler got: .*~int~");
}

TEST(WindowsCrashHooksDeathTest, StructuredExceptionIsReportedWithCodeAndModule) {
    EXPECT_EXIT(
        {
            install_hooks_writing_to_stderr();
            run_on_bare_thread(&write_through_null);
        },
        exited_with_access_violation,
        "handler got: at tarvik_windows_tests\\.exe\\+0x\\w+~structured exception 0xC0000005: access "
        "violation "
        "writing 0x0000000000000000~");
}

}  // namespace
}  // namespace tarvik::platform
