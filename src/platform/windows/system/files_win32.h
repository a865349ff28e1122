#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/files.h"

namespace tarvik::platform {

// The system calls that put a saved file in place, replaceable so that tests can make them fail the ways
// Windows can. Each gives 0 on success or the Win32 error code.
struct FilePlacementCalls {
    using ErrorCode = unsigned long;
    // ReplaceFileW without a backup file, merge errors ignored.
    std::function<ErrorCode(const std::wstring& replaced, const std::wstring& replacement)> replace;
    // MoveFileExW over an existing file, written through.
    std::function<ErrorCode(const std::wstring& from, const std::wstring& to)> move;
    std::function<void(std::chrono::milliseconds)> sleep;

    static FilePlacementCalls system();
};

class WindowsFiles : public Files {
  public:
    WindowsFiles() : WindowsFiles(FilePlacementCalls::system()) {}
    explicit WindowsFiles(FilePlacementCalls calls) : calls_(std::move(calls)) {}

    // %USERPROFILE%, else the profile folder the shell knows; an empty path when neither gives one.
    std::filesystem::path home_directory() override;

    // Only a disk file is read; a directory or a device at the path gives nothing.
    [[nodiscard]] std::optional<std::string> read_file(const std::filesystem::path& path,
                                                       std::size_t max_bytes) override;

    // An existing file is swapped with ReplaceFileW, which keeps its attributes (hidden, say) and its
    // security settings; a file with the read-only attribute is refused. A step refused for a moment (a virus
    // scanner or an indexer holding the fresh file) is tried again for up to about a second. Whatever fails,
    // one complete file stays: the old one, or the new one under the target's name or, when even that move
    // fails after Windows has already taken the old one away, under its temporary name.
    [[nodiscard]] bool replace_file(const std::filesystem::path& path, std::string_view bytes) override;

    [[nodiscard]] bool append_to_file(const std::filesystem::path& path, std::string_view bytes) override;

  private:
    FilePlacementCalls calls_;
};

}  // namespace tarvik::platform
