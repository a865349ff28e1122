/*
 * Gives a test its own place on disk, with helpers that read and write whole files in binary mode.
 * The directory lives exactly as long as the object, so a path taken from it is of no use
 * afterwards.
 */
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace tarvik::update {

// A fresh directory under the system's temporary directory, removed with everything in it at the end.
class TestDirectory {
  public:
    TestDirectory() {
        static std::atomic<int> counter{0};
        // The random number keeps processes apart and the counter keeps objects within one process
        // apart.
        path_ = std::filesystem::temp_directory_path() /
                ("tarvik-update-test-" + std::to_string(std::random_device{}()) + "-" +
                 std::to_string(++counter));
        std::filesystem::create_directories(path_);
    }
    ~TestDirectory() {
        // With an error_code, a failed removal does not throw out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TestDirectory(const TestDirectory&) = delete;
    TestDirectory& operator=(const TestDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

    static std::string read(const std::filesystem::path& file) {
        // A file that cannot be opened reads as an empty string.
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void write(const std::filesystem::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
    }

  private:
    std::filesystem::path path_;
};

}  // namespace tarvik::update
