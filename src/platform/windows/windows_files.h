#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace tarvik::platform {

class WindowsFiles : public Files {
  public:
    // %USERPROFILE%, else the profile folder the shell knows; an empty path when neither gives one.
    std::filesystem::path home_directory() override;

    // Only a disk file is read; a directory or a device at the path gives nothing.
    std::optional<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes) override;

    // An existing file is swapped with ReplaceFileW, which keeps its attributes (hidden, say) and its
    // security settings; a file with the read-only attribute is refused.
    bool replace_file(const std::filesystem::path& path, std::string_view bytes) override;

    bool append_to_file(const std::filesystem::path& path, std::string_view bytes) override;
};

}  // namespace tarvik::platform
