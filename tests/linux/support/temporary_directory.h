#pragma once

#include <filesystem>
#include <string>

namespace tarvik::testing {

// A fresh folder of its own under the system's temporary folder (mode 0700, as mkdtemp makes it), removed
// with everything in it when the object ends.
class TemporaryDirectory {
  public:
    // The folder's name starts with `prefix` ("tarvik-guard" gives /tmp/tarvik-guard-XXXXXX); it is made in
    // `parent`, by default the temporary folder (TMPDIR). Throws std::runtime_error when none can be made.
    explicit TemporaryDirectory(const std::string& prefix,
                                const std::filesystem::path& parent = std::filesystem::temp_directory_path());
    ~TemporaryDirectory();

    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace tarvik::testing
