#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace tarvik::platform {

// The answer of a step that either goes ahead or refuses with a reason a person can read. Made only through
// accepted() or refused(), so that no empty text can pass for "go ahead".
class [[nodiscard]] Verdict {
  public:
    static Verdict accepted() { return Verdict(true, {}); }
    static Verdict refused(std::string reason) { return Verdict(false, std::move(reason)); }

    [[nodiscard]] bool is_accepted() const { return accepted_; }
    // Empty when accepted.
    [[nodiscard]] const std::string& reason() const { return reason_; }

  private:
    Verdict(bool accepted, std::string reason) : accepted_(accepted), reason_(std::move(reason)) {}

    bool accepted_;
    std::string reason_;
};

// A downloaded installer in a folder made for it alone. While it is written only this object can write it;
// from finish_writing() on it is held open so that nobody can write, replace or delete it until it goes.
// Going away closes it and removes the file and its folder, unless the file was started. The file checks and
// starts itself, since both work on what the system holds of it.
class InstallerFile {
  public:
    virtual ~InstallerFile() = default;

    // Both throw std::runtime_error with a description a person can read.
    virtual void write(std::string_view bytes) = 0;
    virtual void finish_writing() = 0;

    virtual const std::filesystem::path& path() const = 0;

    // Accepted when the file's signature verifies, its signer's chain ends in a trusted root and has not been
    // revoked, and the signer is this program's publisher. Any thread but the UI thread: checking revocation
    // may wait for the network. Never throws.
    [[nodiscard]] virtual Verdict verify_signature() = 0;

    // Starts the verified file as a program; refused with the system's description of the failure. UI thread.
    [[nodiscard]] virtual Verdict launch() = 0;
};

// Where the system can vouch for an installer's publisher: stores a downloaded installer in a file that
// verifies its signature against the publisher fixed when the program was built, and starts it. Systems that
// cannot do so have no launcher, and the program never starts a downloaded file there.
class InstallerLauncher {
  public:
    virtual ~InstallerLauncher() = default;

    // A new, empty file for the installer `name` (a plain file name) in a fresh folder of its own inside the
    // user's temporary folder; never an existing file or a link. Any thread. Throws std::runtime_error.
    virtual std::unique_ptr<InstallerFile> create_file(const std::string& name) = 0;
};

}  // namespace tarvik::platform
