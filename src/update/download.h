#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/http_client.h"
#include "platform/installer_launcher.h"
#include "update/update_check.h"

namespace tarvik::update {

// A download that cannot go on: the installer's name, the total or the file. Its text is shown to the user.
class DownloadError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::string_view DEFAULT_INSTALLER_NAME = "TarvikSetup.exe";

// The installer's file name: the last component of `asset_name` (after the last slash or backslash, without a
// leading drive letter and colon), so that the file always lands directly in its folder, and always ending in
// ".exe" (what follows the name's last dot is replaced, "setup.msi" becomes "setup.exe"), so that starting it
// runs it as a program and never opens it with whatever handles another type. DEFAULT_INSTALLER_NAME when
// asset_name is not true or leaves nothing usable: nothing, "." or "..", or a name that is not the same plain
// file on every system (a colon, a control character or one of <>"|?*, a trailing dot or blank, a device name
// such as "nul.exe"). Throws DownloadError when asset_name is true but not text.
std::string installer_file_name(const UpdateInfo& info);

// The most an installer may hold (an installer is a few MB): a larger announced size is refused at once, and
// without one the download stops with an error past this many bytes.
inline constexpr std::int64_t MAX_INSTALLER_BYTES = 64 * 1024 * 1024;

// The size the download announces: the Content-Length header when present and not empty, else `size` when
// true; nothing when neither is given. Converted and refused as download_total says.
[[nodiscard]] std::optional<std::int64_t> announced_size(const std::optional<std::string>& content_length,
                                                         const UpdateInfo& info);

// The expected size in bytes: the Content-Length header when present and not empty, else `size` when true,
// else 0. Texts must hold a decimal whole number, numbers are cut toward zero, true is 1. Throws
// DownloadError for anything else, quoting a text that is not a number as one clean line of at most
// MAX_SHOWN_SIZE_TEXT code points.
inline constexpr std::size_t MAX_SHOWN_SIZE_TEXT = 32;
std::int64_t download_total(const std::optional<std::string>& content_length, const UpdateInfo& info);

// received * 100 / total, floored and not capped; only meaningful when total > 0.
std::int64_t progress_percent(std::int64_t received, std::int64_t total);

// The UTF-8 text as a path, on Windows too (where a narrow string would be read in the ANSI code page).
std::filesystem::path path_from_utf8(const std::string& text);

// Downloads `info`'s installer from its https `download_url` into a file the launcher makes for it, and
// returns that file, finished and held. The file is created only once the answer's status and size have been
// accepted, then written in reads of at most READ_SIZE; after each read `on_progress` gets the percentage
// when there is a total. A body longer than its announced size (or MAX_INSTALLER_BYTES without one) fails the
// download. On any failure the file and its folder are gone before this returns. Throws HttpError,
// DownloadError, or std::runtime_error from the file.
[[nodiscard]] std::unique_ptr<platform::InstallerFile> download_installer(
    platform::HttpClient& client, const UpdateInfo& info, platform::InstallerLauncher& launcher,
    platform::HttpTimeouts timeouts, const std::function<void(std::int64_t percent)>& on_progress);

}  // namespace tarvik::update
