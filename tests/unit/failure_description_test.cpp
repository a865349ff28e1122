/*
 * Throws values inside a helper that catches them, then checks the kind and message read from the
 * caught exception and the text format_trace builds from such a pair.
 */
#include "common/failure_description.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tarvik {
namespace {

FailureDescription describe_thrown(auto&& thrower) {
    try {
        thrower();
    } catch (...) {
        // Must run inside the handler, because outside one std::current_exception() returns null.
        return describe_failure(std::current_exception());
    }
    return {};
}

TEST(FailureDescription, NamesTheKindOfAnyThrownValue) {
    const auto standard = describe_thrown([] { throw std::out_of_range("index 7"); });
    EXPECT_EQ(standard.kind, "std::out_of_range");
    EXPECT_EQ(standard.message, "index 7");

    const auto plain = describe_thrown([] { throw 42; });
    EXPECT_EQ(plain.kind, "int");
    EXPECT_EQ(plain.message, "");
}

TEST(FailureDescription, TraceEndsWithALineBreak) {
    EXPECT_EQ(format_trace({"std::logic_error", "bad"}, "at main"), "at main\nstd::logic_error: bad\n");
    // With no trace there is no leading line break, and with no message no colon.
    EXPECT_EQ(format_trace({"int", ""}, ""), "int\n");
}

}  // namespace
}  // namespace tarvik
