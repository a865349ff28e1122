#!/usr/bin/env bash
# With run_on_startup on, every start writes the autostart entry for the running executable; with it off, the
# start removes the entry, also one written by hand.
# shellcheck source=lib-session.sh
source "$(dirname "$0")/lib-session.sh"
start_session

ENTRY=$XDG_CONFIG_HOME/autostart/Tarvik.desktop
stop_tarvik() {
    kill -KILL "$TARVIK_PID"
    wait "$TARVIK_PID" 2>/dev/null || true
}
entry_present() { [[ -f $ENTRY ]]; }
entry_absent() { [[ ! -e $ENTRY ]]; }

printf '{"run_on_startup": true}' >"$SETTINGS_FILE"
start_tarvik
wait_for "the autostart entry is written at start" 5000 entry_present
grep -qxF "Exec=\"$TARVIK\"" "$ENTRY" || fail "Exec should hold the quoted path of the running program: $(cat "$ENTRY")"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$ENTRY" || fail "the autostart entry is not a valid desktop entry"
fi
stop_tarvik

printf '{"run_on_startup": false}' >"$SETTINGS_FILE"
start_tarvik
wait_for "the autostart entry is removed at start" 5000 entry_absent
stop_tarvik

# No settings file: off by default, so an entry put there by hand goes too.
rm -f "$SETTINGS_FILE"
printf '[Desktop Entry]\nType=Application\nName=Tarvik\nExec=/somewhere/else\n' >"$ENTRY"
start_tarvik
wait_for "a stray entry is removed when the setting is off" 5000 entry_absent
is_alive "$TARVIK_PID" || fail "the program ended"
note "PASS"
