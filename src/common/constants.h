#pragma once

#include <string_view>

#include "common/build_config.h"
#include "common/settings_record.h"

namespace tarvik {

inline constexpr std::string_view APP_NAME = "Tarvik";
inline constexpr std::string_view APP_VERSION = build::VERSION;
// The update service's HTTPS origin (scheme and host, no path, no trailing slash), given when building.
inline constexpr std::string_view UPDATE_BASE_URL = build::UPDATE_BASE_URL;
// "windows" or "linux": which installer the update service offers.
inline constexpr std::string_view UPDATE_PLATFORM = build::PLATFORM;
inline constexpr int SOUND_MUTE_FREQ = 300;    // hertz
inline constexpr int SOUND_UNMUTE_FREQ = 750;  // hertz
inline constexpr int SOUND_DURATION = 100;     // milliseconds

// The settings file's name in the home directory; CONFIG_FILE is the full path, fixed at start.
inline constexpr std::string_view CONFIG_FILE_NAME = ".deverer_config.json";
inline constexpr std::string_view CRASH_LOG_FILE_NAME = "deverer_crash_log.txt";

// The known settings, in the order they take in the record and in the file.
inline const SettingsRecord DEFAULT_CONFIG = {
    {"hotkey", "f1"},   {"ptt_hotkey", "v"},       {"play_sounds", false}, {"start_minimized", false},
    {"show_osd", true}, {"run_on_startup", false}, {"ptt_mode", false},
};

}  // namespace tarvik
