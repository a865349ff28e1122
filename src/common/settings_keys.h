#pragma once

namespace tarvik::settings_keys {

// The seven keys of the settings record, as the settings file spells them.
inline constexpr char HOTKEY[] = "hotkey";
inline constexpr char PTT_HOTKEY[] = "ptt_hotkey";
inline constexpr char PLAY_SOUNDS[] = "play_sounds";
inline constexpr char START_MINIMIZED[] = "start_minimized";
inline constexpr char SHOW_OSD[] = "show_osd";
inline constexpr char RUN_ON_STARTUP[] = "run_on_startup";
inline constexpr char PTT_MODE[] = "ptt_mode";

// The optional keys: each is written to the file only once it differs from its default, so that a file that
// never had them stays as it was.
inline constexpr char MUTE_HOTKEY[] = "mute_hotkey";                    // text, "" (none)
inline constexpr char UNMUTE_HOTKEY[] = "unmute_hotkey";                // text, "" (none)
inline constexpr char PTM_HOTKEY[] = "ptm_hotkey";                      // text, "" (none)
inline constexpr char PTT_RELEASE_DELAY_MS[] = "ptt_release_delay_ms";  // whole number 0-2000, 0
inline constexpr char PTT_TAP_TOGGLES[] = "ptt_tap_toggles";            // truth value, false

}  // namespace tarvik::settings_keys
