# shellcheck shell=bash
# Whether Tarvik can run on this machine's own desktop: an X display and a PulseAudio or PipeWire server that
# answer. Sourced, not run; every name starts with desktop_.
desktop_has_display() { [[ -n ${DISPLAY:-} ]] && timeout 5 xprop -root >/dev/null 2>&1; }
desktop_has_sound_server() { timeout 5 pactl info >/dev/null 2>&1; }
desktop_usable() { desktop_has_display && desktop_has_sound_server; }
