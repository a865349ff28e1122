#pragma once

#include <exception>
#include <string>

namespace tarvik {

// The kind of a failure (the exception's type name) and its message.
struct FailureDescription {
    std::string kind;
    std::string message;
};

// Describes the exception in flight; works for exceptions of any type, not only std::exception.
FailureDescription describe_failure(const std::exception_ptr& failure);

// A {trace}: "where" as its first line (left out when empty), then "kind: message", ending with a line break.
std::string format_trace(const FailureDescription& failure, const std::string& where);

}  // namespace tarvik
