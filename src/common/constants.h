#pragma once

#include <string_view>

#include "common/build_config.h"
#include "common/settings_keys.h"
#include "common/settings_record.h"

namespace tarvik {

inline constexpr std::string_view APP_NAME = "Tarvik";
inline constexpr std::string_view APP_VERSION = build::VERSION;
// The update service's HTTPS origin (scheme, host and optional port; no path, no trailing slash), given when
// building. Defined in a generated file that each executable links, so that a test build of the program can
// ask a local test service without building everything again.
extern const std::string_view UPDATE_BASE_URL;
// A CA certificate file trusted besides the system's roots: empty in every build users get; set only in the
// test build, whose local test service has a certificate from a CA made at test time.
extern const std::string_view UPDATE_TRUSTED_CA_FILE;
// The publisher whose signature an installer must carry: the common name of the signing certificate's
// subject, and optionally the SHA-256 thumbprints (hex, separated by commas) of which that certificate must
// be one. Given when building, beside UPDATE_BASE_URL.
extern const std::string_view UPDATE_PUBLISHER;
extern const std::string_view UPDATE_PUBLISHER_SHA256;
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
    {settings_keys::HOTKEY, "f1"},       {settings_keys::PTT_HOTKEY, "v"},
    {settings_keys::PLAY_SOUNDS, false}, {settings_keys::START_MINIMIZED, false},
    {settings_keys::SHOW_OSD, true},     {settings_keys::RUN_ON_STARTUP, false},
    {settings_keys::PTT_MODE, false},
};

}  // namespace tarvik
