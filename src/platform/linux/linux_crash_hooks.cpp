#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "common/failure_description.h"
#include "platform/crash_hooks.h"

namespace tarvik::platform {
namespace {

// The terminate handler takes no arguments, so the crash handler has to live where it can find it.
std::function<void(const std::string&)>* installed_handler = nullptr;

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

[[noreturn]] void report_and_end() {
    if (installed_handler != nullptr) {
        (*installed_handler)(format_trace(describe_failure(std::current_exception()), throw_site()));
    }
    std::_Exit(FAILURE_EXIT_CODE);
}

}  // namespace

void install_crash_hooks(std::function<void(const std::string& trace)> handler) {
    // Never freed: the handler may run at any moment until the process ends.
    installed_handler = new std::function<void(const std::string&)>(std::move(handler));
    std::set_terminate(report_and_end);
}

}  // namespace tarvik::platform
