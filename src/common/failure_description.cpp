/*
 * Rethrows a captured exception to learn its type name and message, then lays both out as trace
 * text below an optional location.
 */
#include "common/failure_description.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace tarvik {
namespace {

std::string readable_type_name(const std::type_info* type) {
    if (type == nullptr) {
        return "unknown failure";
    }
    int status = 0;
    // The demangler allocates its result with malloc, so free must release it; if it fails, the
    // raw name is used.
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(type->name());
}

}  // namespace

FailureDescription describe_failure(const std::exception_ptr& failure) {
    if (!failure) {
        return {"unknown failure", "no exception in flight"};
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        // typeid on the reference yields the dynamic type, so a thrown std::runtime_error is not
        // reported as std::exception.
        return {readable_type_name(&typeid(error)), error.what()};
    } catch (...) {
        // A thrown int lands here: kind "int", no message, so format_trace leaves out the colon.
        return {readable_type_name(abi::__cxa_current_exception_type()), ""};
    }
}

std::string format_trace(const FailureDescription& failure, const std::string& where) {
    std::string trace;
    if (!where.empty()) {
        trace += where;
        if (trace.back() != '\n') {
            trace += '\n';
        }
    }
    trace += failure.kind;
    if (!failure.message.empty()) {
        trace += ": " + failure.message;
    }
    trace += '\n';
    return trace;
}

}  // namespace tarvik
