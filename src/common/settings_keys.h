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

}  // namespace tarvik::settings_keys
