#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "common/failure_description.h"
#include "common/failure_report_guard.h"
#include "platform/crash_hooks.h"
#include "platform/windows/utf16_text.h"

namespace tarvik::platform {
namespace {

constexpr UINT TERMINATE_EXIT_CODE = 3;
constexpr DWORD MOST_FRAMES_SHOWN = 16;

// The process-wide hooks have no object to hang their state on; this is the one place that holds it.
struct CrashHookState {
    std::function<void(const std::string& trace)> handler;
    FailureReportGuard report_guard;
};

CrashHookState& crash_hook_state() {
    static CrashHookState state;
    return state;
}

std::string hex(unsigned long long value, int digits) {
    char text[24];
    std::snprintf(text, sizeof(text), "0x%0*llX", digits, value);
    return text;
}

// "Tarvik.exe+0x1A2B", or the bare address when no module holds it (generated code, a wild jump).
std::string module_and_offset(const void* address) {
    HMODULE module = nullptr;
    if (GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(address), &module) == 0 ||
        module == nullptr) {
        return hex(reinterpret_cast<std::uintptr_t>(address), 16);
    }
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    std::wstring_view name(path, length);
    if (const auto slash = name.find_last_of(L"\\/"); slash != std::wstring_view::npos) {
        name.remove_prefix(slash + 1);
    }
    const auto base = reinterpret_cast<std::uintptr_t>(module);
    const auto where = reinterpret_cast<std::uintptr_t>(address);
    if (where < base) {
        return hex(where, 16);
    }
    return utf16_to_utf8(name) + "+" + hex(where - base, 1);
}

// The caller's stack, innermost frame first, without the frames of the hook itself.
std::string stack_where(DWORD frames_to_skip) {
    void* frames[MOST_FRAMES_SHOWN] = {};
    const USHORT captured = RtlCaptureStackBackTrace(frames_to_skip + 1, MOST_FRAMES_SHOWN, frames, nullptr);
    if (captured == 0) {
        return {};
    }
    std::string where = "Stack, innermost first:\n";
    // A null return address is the end of the chain; what some systems report past it is noise.
    for (USHORT index = 0; index < captured && frames[index] != nullptr; ++index) {
        where += "  " + module_and_offset(frames[index]) + "\n";
    }
    return where;
}

std::string structured_exception_name(const EXCEPTION_RECORD& record) {
    switch (record.ExceptionCode) {
        case EXCEPTION_ACCESS_VIOLATION:
            if (record.NumberParameters >= 2) {
                const auto operation = record.ExceptionInformation[0];
                const char* verb = operation == 0 ? "reading" : operation == 8 ? "executing" : "writing";
                return std::string("access violation ") + verb + " " +
                       hex(record.ExceptionInformation[1], 16);
            }
            return "access violation";
        case EXCEPTION_STACK_OVERFLOW:
            return "stack overflow";
        case EXCEPTION_ILLEGAL_INSTRUCTION:
            return "illegal instruction";
        case EXCEPTION_PRIV_INSTRUCTION:
            return "privileged instruction";
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
            return "integer division by zero";
        case EXCEPTION_INT_OVERFLOW:
            return "integer overflow";
        case EXCEPTION_IN_PAGE_ERROR:
            return "page could not be read in";
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
            return "array bounds exceeded";
        case EXCEPTION_DATATYPE_MISALIGNMENT:
            return "misaligned data";
        case EXCEPTION_NONCONTINUABLE_EXCEPTION:
            return "continued a non-continuable exception";
        case STATUS_HEAP_CORRUPTION:
            return "heap corruption";
        case STATUS_STACK_BUFFER_OVERRUN:
            return "stack buffer overrun";
        default:
            return "";
    }
}

// Exactly one failure is reported. Another thread that fails meanwhile waits for the process to end; the
// reporting thread failing again (inside the handler) ends the process at once.
void begin_report(UINT exit_code) {
    switch (crash_hook_state().report_guard.claim()) {
        case FailureReportGuard::Turn::report:
            return;
        case FailureReportGuard::Turn::failed_while_reporting:
            TerminateProcess(GetCurrentProcess(), exit_code);
            std::_Exit(static_cast<int>(exit_code));
        case FailureReportGuard::Turn::another_is_reporting:
            Sleep(INFINITE);
            std::_Exit(static_cast<int>(exit_code));
    }
}

[[noreturn]] void report_and_end(const std::string& trace, UINT exit_code) {
    if (const auto& handler = crash_hook_state().handler) {
        handler(trace);
    }
    std::fflush(nullptr);
    // Nothing is torn down on the way out: other threads may hold locks that orderly exit would wait for.
    TerminateProcess(GetCurrentProcess(), exit_code);
    std::_Exit(static_cast<int>(exit_code));
}

[[noreturn]] void on_terminate() {
    begin_report(TERMINATE_EXIT_CODE);
    std::string trace;
    try {
        trace = format_trace(describe_failure(std::current_exception()), stack_where(1));
    } catch (...) {
        trace = "unknown failure: the failure could not be described\n";
    }
    report_and_end(trace, TERMINATE_EXIT_CODE);
}

// GCC raises its C++ exceptions as structured exceptions with these codes; one that reaches the top is an
// uncaught C++ exception. Letting it continue makes the C++ runtime call std::terminate, whose hook reports
// it with its type and message.
bool is_gcc_exception(const EXCEPTION_RECORD& record) {
    constexpr DWORD GCC_EXCEPTION_MASK = 0x20FFFFFF;
    constexpr DWORD GCC_EXCEPTION_MAGIC = 0x20474343;  // user-defined bit + "GCC"
    return (record.ExceptionCode & GCC_EXCEPTION_MASK) == GCC_EXCEPTION_MAGIC &&
           (record.ExceptionFlags & EXCEPTION_NONCONTINUABLE) == 0;
}

LONG WINAPI on_unhandled_structured_exception(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    if (is_gcc_exception(record)) {
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    const UINT exit_code = record.ExceptionCode;
    begin_report(exit_code);
    std::string trace;
    try {
        const std::string where = "at " + module_and_offset(record.ExceptionAddress) + "\n";
        const FailureDescription failure{"structured exception " + hex(record.ExceptionCode, 8),
                                         structured_exception_name(record)};
        trace = format_trace(failure, where);
    } catch (...) {
        trace = "structured exception " + hex(record.ExceptionCode, 8) + "\n";
    }
    report_and_end(trace, exit_code);
}

}  // namespace

void install_crash_hooks(std::function<void(const std::string& trace)> handler) {
    crash_hook_state().handler = std::move(handler);
    std::set_terminate(&on_terminate);
    SetUnhandledExceptionFilter(&on_unhandled_structured_exception);
}

}  // namespace tarvik::platform
