#include <cxxabi.h>
#include <execinfo.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "common/failure_description.h"
#include "common/failure_report_guard.h"
#include "platform/crash_hooks.h"
#include "platform/linux/system/fatal_failure.h"

namespace tarvik::platform {
namespace {

// The terminate handler takes no arguments, so the crash handler and the guard that lets only one failure
// be reported have to live where it can find them: process-wide, like the handler itself.
struct CrashHookState {
    std::function<void(const std::string& trace)> handler;
    FailureReportGuard report_guard;
};

CrashHookState& crash_hook_state() {
    // Never destroyed: a failure may be reported while static objects are being torn down.
    static auto* const state = new CrashHookState;
    return *state;
}

constexpr int MAX_FRAMES = 48;
constexpr int SHOWN_FRAMES = 16;
constexpr int FAILURE_EXIT_CODE = 3;

// "module(mangled+0x1f) [0x...]" becomes "function+0x1f (module)" when the name can be demangled.
std::string readable_frame(const std::string& symbol) {
    const auto open = symbol.find('(');
    const auto plus = symbol.find('+', open);
    const auto close = symbol.find(')', open);
    if (open == std::string::npos || plus == std::string::npos || close == std::string::npos ||
        plus == open + 1) {
        return symbol;
    }
    const std::string mangled = symbol.substr(open + 1, plus - open - 1);
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), &std::free);
    const std::string function = status == 0 && demangled ? std::string(demangled.get()) : mangled;
    return function + symbol.substr(plus, close - plus) + " (" + symbol.substr(0, open) + ")";
}

// The C++ runtime's own frames: the terminate machinery between the throw and this handler.
bool is_runtime_frame(const std::string& symbol) {
    const std::string module = symbol.substr(0, symbol.find('('));
    return module.find("libstdc++") != std::string::npos || module.find("libgcc_s") != std::string::npos;
}

// When nothing catches an exception, the runtime calls terminate before unwinding, so the stack still shows
// where the exception was thrown: past this handler's frames and then the runtime's own.
std::string throw_site() {
    void* addresses[MAX_FRAMES];
    const int count = backtrace(addresses, MAX_FRAMES);
    std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(addresses, count), &std::free);
    if (!symbols) {
        return {};
    }
    int first = 0;
    while (first < count && !is_runtime_frame(symbols.get()[first])) {
        ++first;
    }
    while (first < count && is_runtime_frame(symbols.get()[first])) {
        ++first;
    }
    if (first == count) {
        first = 0;  // a runtime linked in statically: show the whole stack rather than nothing
    }
    std::string where = "Stack at the failure (innermost first):\n";
    for (int i = first; i < count && i < first + SHOWN_FRAMES; ++i) {
        where += "  at " + readable_frame(symbols.get()[i]) + "\n";
    }
    return where;
}

// Exactly one failure is reported. Another thread that fails meanwhile waits for the reporting thread to end
// the process; the reporting thread failing again (inside the handler) ends the process at once.
void begin_report() {
    switch (crash_hook_state().report_guard.claim()) {
        case FailureReportGuard::Turn::report:
            return;
        case FailureReportGuard::Turn::failed_while_reporting:
            std::_Exit(FAILURE_EXIT_CODE);
        case FailureReportGuard::Turn::another_is_reporting:
            for (;;) ::pause();
    }
}

// `describe` gives the failure's {trace}; it runs only for the one failure that is reported.
template <typename DescribeTrace>
[[noreturn]] void report_and_end(const DescribeTrace& describe) noexcept {
    begin_report();
    if (const auto& handler = crash_hook_state().handler) {
        std::string trace;
        try {
            trace = describe();
        } catch (...) {
            trace = "unknown failure: the failure could not be described\n";
        }
        // A failure escaping the handler would make the runtime abort without an exit code of ours.
        try {
            handler(trace);
        } catch (...) {
        }
    }
    std::fflush(nullptr);
    std::_Exit(FAILURE_EXIT_CODE);
}

[[noreturn]] void report_uncaught_exception() noexcept {
    report_and_end([] { return format_trace(describe_failure(std::current_exception()), throw_site()); });
}

}  // namespace

void install_crash_hooks(std::function<void(const std::string& trace)> handler) {
    crash_hook_state().handler = std::move(handler);
    std::set_terminate(report_uncaught_exception);
}

void report_fatal_failure(const FailureDescription& failure) noexcept {
    report_and_end([&failure] { return format_trace(failure, throw_site()); });
}

}  // namespace tarvik::platform
