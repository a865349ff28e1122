#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace tarvik::platform {

class LinuxFiles : public Files {
  public:
    // $HOME, or the user database's entry for this user when HOME is unset or empty; an empty path (the
    // working directory) when neither gives one.
    std::filesystem::path home_directory() override;

    // Only a regular file is read; a directory, a FIFO or a device at the path gives nothing, and opening
    // never blocks on a FIFO without a writer.
    [[nodiscard]] std::optional<std::string> read_file(const std::filesystem::path& path,
                                                       std::size_t max_bytes) override;

    // A symbolic link at the path is followed, so the link stays and its target gets the new content. The
    // new file keeps the old one's permission bits (and, for root, its owner).
    [[nodiscard]] bool replace_file(const std::filesystem::path& path, std::string_view bytes) override;

    [[nodiscard]] bool append_to_file(const std::filesystem::path& path, std::string_view bytes) override;
};

}  // namespace tarvik::platform
