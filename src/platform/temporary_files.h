#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <random>
#include <string_view>
#include <system_error>

namespace tarvik::platform {

// The temporary files a save makes beside its target, on both systems: the target's name, ".tmp-", then
// eight of [0-9a-z]. A save that is killed before its rename leaves one behind; the next save removes them.
inline constexpr std::string_view TEMPORARY_NAME_MARK = ".tmp-";
inline constexpr std::size_t TEMPORARY_NAME_RANDOM_LENGTH = 8;
inline constexpr std::string_view TEMPORARY_NAME_DIGITS = "0123456789abcdefghijklmnopqrstuvwxyz";

// A temporary this young may belong to a save still running (another session of the same user): it is left.
inline constexpr std::chrono::minutes STALE_TEMPORARY_AGE{1};

inline std::filesystem::path temporary_name_beside(const std::filesystem::path& target) {
    std::random_device random;
    std::string name(TEMPORARY_NAME_MARK);
    for (std::size_t i = 0; i < TEMPORARY_NAME_RANDOM_LENGTH; ++i)
        name += TEMPORARY_NAME_DIGITS[random() % TEMPORARY_NAME_DIGITS.size()];
    std::filesystem::path result = target;
    result += name;
    return result;
}

// Whether `file_name` is exactly one of the names temporary_name_beside gives for a target named
// `target_name` (both bare file names).
inline bool is_temporary_name_of(const std::filesystem::path& file_name,
                                 const std::filesystem::path& target_name) {
    const auto& name = file_name.native();
    const auto& target = target_name.native();
    const std::size_t mark_at = target.size();
    if (name.size() != mark_at + TEMPORARY_NAME_MARK.size() + TEMPORARY_NAME_RANDOM_LENGTH ||
        name.compare(0, mark_at, target) != 0) {
        return false;
    }
    for (std::size_t i = 0; i < TEMPORARY_NAME_MARK.size(); ++i) {
        if (name[mark_at + i] != static_cast<unsigned char>(TEMPORARY_NAME_MARK[i])) return false;
    }
    for (std::size_t i = mark_at + TEMPORARY_NAME_MARK.size(); i < name.size(); ++i) {
        const auto c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
    }
    return true;
}

// Removes the target's temporaries older than STALE_TEMPORARY_AGE; nothing else is touched, and a failure
// leaves the file for a later save.
inline void remove_stale_temporaries(const std::filesystem::path& target) noexcept {
    try {
        namespace fs = std::filesystem;
        std::error_code error;
        const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
        const auto now = fs::file_time_type::clock::now();
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            if (!is_temporary_name_of(it->path().filename(), target.filename())) continue;
            std::error_code ignored;
            if (!it->is_regular_file(ignored) || ignored) continue;
            const auto written = it->last_write_time(ignored);
            if (ignored || now - written < STALE_TEMPORARY_AGE) continue;
            fs::remove(it->path(), ignored);
        }
    } catch (...) {
        // Out of memory while listing the folder: the files stay for a later save.
    }
}

}  // namespace tarvik::platform
