#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik::platform {

// The file operations the settings store and the crash log need. Contents are bytes, already in the
// encoding of the file.
class Files {
  public:
    virtual ~Files() = default;

    // The current user's home directory.
    virtual std::filesystem::path home_directory() = 0;

    // The whole file, or nothing when it is missing, cannot be read as a file, or holds more than
    // `max_bytes`. A larger file is refused without being read whole: at most max_bytes + 1 bytes are read.
    [[nodiscard]] virtual std::optional<std::string> read_file(const std::filesystem::path& path,
                                                               std::size_t max_bytes) = 0;

    // Replaces the file's content atomically: a temporary file in the same folder, then a rename over the
    // old one, so that a failure at any point leaves the old file whole. Fails (false) when the file exists
    // but is read-only.
    [[nodiscard]] virtual bool replace_file(const std::filesystem::path& path, std::string_view bytes) = 0;

    // Appends to the file, creating it when missing; opened and closed again for this call.
    [[nodiscard]] virtual bool append_to_file(const std::filesystem::path& path, std::string_view bytes) = 0;
};

}  // namespace tarvik::platform
