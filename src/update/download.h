#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/http_client.h"
#include "update/update_check.h"

namespace tarvik::update {

// A download that cannot go on: the installer's name, the total or the file. Its text is shown to the user.
class DownloadError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::string_view DEFAULT_INSTALLER_NAME = "TarvikSetup.exe";

// The installer's file name: the last component of `asset_name` (after the last slash or backslash, without a
// leading drive letter and colon), so that the file always lands directly in the temporary directory.
// DEFAULT_INSTALLER_NAME when asset_name is not true or leaves nothing usable: nothing, "." or "..", or a
// name that is not the same plain file on every system (a colon, a control character or one of <>"|?*, a
// trailing dot or blank, a device name such as "nul.exe"). Throws DownloadError when asset_name is true but
// not text.
std::string installer_file_name(const UpdateInfo& info);

// The expected size in bytes: the Content-Length header when present and not empty, else `size` when true,
// else 0. Texts must hold a decimal whole number, numbers are cut toward zero, true is 1. Throws
// DownloadError for anything else.
std::int64_t download_total(const std::optional<std::string>& content_length, const UpdateInfo& info);

// received * 100 / total, floored and not capped; only meaningful when total > 0.
std::int64_t progress_percent(std::int64_t received, std::int64_t total);

// The UTF-8 text as a path, on Windows too (where a narrow string would be read in the ANSI code page).
std::filesystem::path path_from_utf8(const std::string& text);

// Downloads `info`'s installer into `directory` and returns its full path. The file is created (or emptied)
// only once the answer's status and total have been accepted, then written in reads of at most READ_SIZE;
// after each read `on_progress` gets the percentage when there is a total. Throws HttpError or DownloadError.
std::filesystem::path download_installer(platform::HttpClient& client, const UpdateInfo& info,
                                         const std::filesystem::path& directory,
                                         const std::function<void(std::int64_t percent)>& on_progress);

}  // namespace tarvik::update
