#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/installer_launcher.h"

namespace tarvik::fake {

class FakeInstallerLauncher;

// A file in a folder of its own under the launcher's directory, removed with it unless it was launched. Its
// checks and starts answer as its launcher is told and are written down there.
class FakeInstallerFile final : public platform::InstallerFile {
  public:
    FakeInstallerFile(FakeInstallerLauncher& launcher, std::filesystem::path folder, const std::string& name)
        : launcher_(launcher), folder_(std::move(folder)), path_(folder_ / name) {
        if (!std::filesystem::create_directory(folder_)) {
            throw std::runtime_error("the folder exists already: " + folder_.string());
        }
        stream_.open(path_, std::ios::binary);
        if (!stream_) {
            throw std::runtime_error("cannot create " + path_.string());
        }
    }
    ~FakeInstallerFile() override {
        stream_.close();
        if (!launched_) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }
    void write(std::string_view bytes) override {
        stream_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!stream_) throw std::runtime_error("cannot write " + path_.string());
    }
    void finish_writing() override;
    const std::filesystem::path& path() const override { return path_; }
    platform::Verdict verify_signature() override;
    platform::Verdict launch() override;

  private:
    FakeInstallerLauncher& launcher_;
    std::filesystem::path folder_;
    std::filesystem::path path_;
    std::ofstream stream_;
    bool finished_ = false;
    bool launched_ = false;
};

// Makes files under `directory`, whose checks and starts answer as told, and remembers which files were
// finished, which were checked and whether each was finished then, and whether the file still existed at
// its launch.
class FakeInstallerLauncher final : public platform::InstallerLauncher {
  public:
    explicit FakeInstallerLauncher(std::filesystem::path directory) : directory_(std::move(directory)) {}

    std::unique_ptr<platform::InstallerFile> create_file(const std::string& name) override {
        created_names.push_back(name);
        return std::make_unique<FakeInstallerFile>(
            *this, directory_ / ("download-" + std::to_string(created_names.size())), name);
    }

    std::optional<std::string> verify_refusal;
    std::optional<std::string> launch_failure;
    std::vector<std::string> created_names;
    std::vector<std::filesystem::path> finished;
    std::vector<std::filesystem::path> verified;
    std::vector<bool> verified_finished;
    std::vector<std::filesystem::path> launched;
    std::vector<bool> launched_file_existed;

  private:
    std::filesystem::path directory_;
};

inline void FakeInstallerFile::finish_writing() {
    stream_.close();
    finished_ = true;
    launcher_.finished.push_back(path_);
}

inline platform::Verdict FakeInstallerFile::verify_signature() {
    launcher_.verified.push_back(path_);
    launcher_.verified_finished.push_back(finished_);
    const auto& refusal = launcher_.verify_refusal;
    return refusal ? platform::Verdict::refused(*refusal) : platform::Verdict::accepted();
}

inline platform::Verdict FakeInstallerFile::launch() {
    launcher_.launched.push_back(path_);
    launcher_.launched_file_existed.push_back(std::filesystem::exists(path_));
    if (launcher_.launch_failure) return platform::Verdict::refused(*launcher_.launch_failure);
    launched_ = true;
    return platform::Verdict::accepted();
}

}  // namespace tarvik::fake
