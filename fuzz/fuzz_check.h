#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tarvik::fuzz {

// A broken invariant: says which one and aborts, so that libFuzzer keeps the input as a reproducer.
[[noreturn]] inline void fail(std::string_view invariant) {
    std::fprintf(stderr, "fuzz invariant broken: %.*s\n", static_cast<int>(invariant.size()),
                 invariant.data());
    std::abort();
}

inline void require(bool holds, std::string_view invariant) {
    if (!holds) fail(invariant);
}

}  // namespace tarvik::fuzz
