#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "common/settings_record.h"

namespace tarvik {

// The optional settings (the keys after the seven in settings_keys.h) as every reader takes them. Unlike the
// seven, a value of the wrong kind is never held against the user: it reads as the default, as if the key
// were absent.

// Where the release delay may lie; any other value reads as no delay.
inline constexpr int MAX_PTT_RELEASE_DELAY_MS = 2000;

// A press of the push-to-talk key shorter than this is a tap, for ptt_tap_toggles.
inline constexpr std::chrono::milliseconds PTT_TAP_LIMIT{300};

// One of the optional hotkeys (mute_hotkey, unmute_hotkey, ptm_hotkey): its text, or the empty text (none)
// when it is absent or not text.
std::string optional_hotkey(const SettingsRecord& record, std::string_view key);

// ptt_release_delay_ms: a whole number from 0 to MAX_PTT_RELEASE_DELAY_MS; 0 for anything else.
std::chrono::milliseconds ptt_release_delay(const SettingsRecord& record);

// ptt_tap_toggles: true or false; false for anything else (the text "true" and the number 1 included).
bool ptt_tap_toggles(const SettingsRecord& record);

// True when `key` is an optional setting and `value` its default: such a member is left out of the file, so
// that a user who never set the option keeps the file that the seven settings alone make.
bool is_optional_default(std::string_view key, const SettingsRecord& value);

}  // namespace tarvik
