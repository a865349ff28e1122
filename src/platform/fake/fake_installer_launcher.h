#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/installer_launcher.h"

namespace tarvik::fake {

// A file in a folder of its own under the launcher's directory, removed with it unless it was launched.
class FakeInstallerFile final : public platform::InstallerFile {
  public:
    FakeInstallerFile(std::filesystem::path folder, const std::string& name)
        : folder_(std::move(folder)), path_(folder_ / name) {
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
        if (!launched) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }
    void write(std::string_view bytes) override {
        stream_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!stream_) throw std::runtime_error("cannot write " + path_.string());
    }
    void finish_writing() override {
        stream_.close();
        finished = true;
    }
    const std::filesystem::path& path() const override { return path_; }

    bool finished = false;
    bool launched = false;

  private:
    std::filesystem::path folder_;
    std::filesystem::path path_;
    std::ofstream stream_;
};

// Makes files under `directory`, answers as told and remembers which files it was asked about, whether each
// was finished then, and whether the file still existed at its launch.
class FakeInstallerLauncher final : public platform::InstallerLauncher {
  public:
    explicit FakeInstallerLauncher(std::filesystem::path directory) : directory_(std::move(directory)) {}

    std::unique_ptr<platform::InstallerFile> create_file(const std::string& name) override {
        created_names.push_back(name);
        return std::make_unique<FakeInstallerFile>(
            directory_ / ("download-" + std::to_string(created_names.size())), name);
    }
    platform::Verdict verify_signature(platform::InstallerFile& installer) override {
        verified.push_back(installer.path());
        verified_finished.push_back(static_cast<FakeInstallerFile&>(installer).finished);
        return verify_refusal ? platform::Verdict::refused(*verify_refusal) : platform::Verdict::accepted();
    }
    platform::Verdict launch(platform::InstallerFile& installer) override {
        launched.push_back(installer.path());
        launched_file_existed.push_back(std::filesystem::exists(installer.path()));
        if (launch_failure) return platform::Verdict::refused(*launch_failure);
        static_cast<FakeInstallerFile&>(installer).launched = true;
        return platform::Verdict::accepted();
    }

    std::optional<std::string> verify_refusal;
    std::optional<std::string> launch_failure;
    std::vector<std::string> created_names;
    std::vector<std::filesystem::path> verified;
    std::vector<bool> verified_finished;
    std::vector<std::filesystem::path> launched;
    std::vector<bool> launched_file_existed;

  private:
    std::filesystem::path directory_;
};

}  // namespace tarvik::fake
