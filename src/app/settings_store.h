#pragma once

#include <cstddef>
#include <filesystem>

#include "common/settings_record.h"
#include "platform/files.h"
#include "platform/text_codec.h"

namespace tarvik {

// A settings file larger than this is taken as invalid (the defaults) without being read: no real one comes
// near it, and reading a huge one would hold up the start, and with it the first mute.
inline constexpr std::size_t MAX_SETTINGS_FILE_BYTES = 1024 * 1024;

// The settings file: read once at start over the defaults, written when the user saves. Neither direction
// ever reports a failure; a file that cannot be used simply gives the defaults.
class SettingsStore {
  public:
    SettingsStore(platform::Files& files, platform::TextCodec& codec, std::filesystem::path config_file);

    // The defaults with the file's members merged over them in the file's order: a known key keeps its
    // place and takes the file's value, any other key is appended. Values are taken as they are, whatever
    // their type. A missing, unreadable or invalid file, or one whose top level is not an object, gives the
    // plain defaults. Never writes the file.
    SettingsRecord load_config();

    // Writes the whole record but the optional settings that hold their default; false when it could not
    // (disk full, read-only file, a directory in the way, text the file's encoding cannot hold). The old file
    // is replaced atomically, so a failed save leaves it whole rather than cut short.
    [[nodiscard]] bool save_config(const SettingsRecord& config);

    const std::filesystem::path& config_file() const { return config_file_; }

  private:
    platform::Files& files_;
    platform::TextCodec& codec_;
    std::filesystem::path config_file_;
};

}  // namespace tarvik
