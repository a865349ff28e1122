#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "common/constants.h"

namespace tarvik::testing_support {

// The running version as the build states it (project(... VERSION) in CMakeLists.txt), and versions just
// after and just before it, so that a release's new version breaks no test of the update decision.
inline const std::string RUNNING_VERSION{APP_VERSION};

// The running version's dotted numbers (major, minor, patch; missing ones as 0).
inline std::array<int, 3> running_version_numbers() {
    std::array<int, 3> numbers{};
    std::size_t part = 0;
    for (const char c : RUNNING_VERSION) {
        if (c == '.') {
            if (++part == numbers.size()) {
                break;
            }
        } else if (c >= '0' && c <= '9') {
            numbers[part] = numbers[part] * 10 + (c - '0');
        } else {
            break;
        }
    }
    return numbers;
}

inline std::string dotted(int major, int minor, int patch) {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

// The next minor release: "1.2.0" after 1.1.1.
inline std::string newer_version() {
    const auto [major, minor, patch] = running_version_numbers();
    return dotted(major, minor + 1, 0);
}

// The next major release: "2.0.0" after 1.1.1.
inline std::string next_major_version() {
    return dotted(running_version_numbers()[0] + 1, 0, 0);
}

// A release before the running one: the previous patch ("1.1.0" before 1.1.1), else the last patch of the
// previous minor or major ("1.0.99" before 1.1.0), else a pre-release of the running version (before 0.0.0).
inline std::string older_version() {
    const auto [major, minor, patch] = running_version_numbers();
    if (patch > 0) {
        return dotted(major, minor, patch - 1);
    }
    if (minor > 0) {
        return dotted(major, minor - 1, 99);
    }
    if (major > 0) {
        return dotted(major - 1, 99, 99);
    }
    return RUNNING_VERSION + "-rc.1";
}

}  // namespace tarvik::testing_support
