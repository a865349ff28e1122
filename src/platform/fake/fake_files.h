#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace tarvik::fake {

// Files kept in memory. Tests fill and inspect `contents` directly and flip the switches to make a
// facility fail the way a real disk can.
class FakeFiles : public platform::Files {
  public:
    std::map<std::filesystem::path, std::string> contents;
    std::set<std::filesystem::path> read_only_paths;  // replace_file fails on these; appending still works
    std::filesystem::path home = "/home/test";
    bool fail_reads = false;
    bool fail_replaces = false;
    bool fail_appends = false;
    int replace_calls = 0;  // every call, failed ones included
    int append_calls = 0;

    std::filesystem::path home_directory() override { return home; }

    [[nodiscard]] std::optional<std::string> read_file(const std::filesystem::path& path,
                                                       std::size_t max_bytes) override {
        if (fail_reads) return std::nullopt;
        const auto found = contents.find(path);
        if (found == contents.end() || found->second.size() > max_bytes) return std::nullopt;
        return found->second;
    }

    [[nodiscard]] bool replace_file(const std::filesystem::path& path, std::string_view bytes) override {
        ++replace_calls;
        if (fail_replaces || read_only_paths.contains(path)) return false;
        contents[path] = std::string(bytes);
        return true;
    }

    [[nodiscard]] bool append_to_file(const std::filesystem::path& path, std::string_view bytes) override {
        ++append_calls;
        if (fail_appends) return false;
        contents[path] += bytes;
        return true;
    }
};

}  // namespace tarvik::fake
