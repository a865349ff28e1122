#!/usr/bin/env bash
# Pictures of the Windows build's windows under Wine, in a private session of their own, in build/screenshots/:
# windows-main-muted.png, windows-main-unmuted.png (after F1), windows-osd.png, windows-settings.png,
# windows-settings-more.png (the dialog's second page) and windows-tray-menu.png.
#
#   scripts/screenshots-windows.sh [PATH_TO_TARVIK_EXE]     (default: build/windows/Tarvik.exe)
set -uo pipefail

REPO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
EXE=$(realpath "${1:-$REPO_ROOT/build/windows/Tarvik.exe}" 2>/dev/null) ||
    { echo "screenshots-windows: no program; build it first (cmake --build --preset windows)" >&2; exit 1; }
[[ -f $EXE ]] || { echo "screenshots-windows: no program at $EXE; build it first" >&2; exit 1; }
OUT=$REPO_ROOT/build/screenshots
mkdir -p "$OUT"

# shellcheck source=../tests/e2e/windows/lib-wine-e2e.sh
source "$REPO_ROOT/tests/e2e/windows/lib-wine-e2e.sh"

# A window with the frame the window manager draws around it.
shoot_window() {
    timeout 10 import -frame -window "$1" "$OUT/$2"
    echo "wrote build/screenshots/$2"
}

shoot_area() {
    timeout 10 import -window root -crop "$1" +repage "$OUT/$2"
    echo "wrote build/screenshots/$2"
}

# A fingerprint of what a window ($1) or an area of the screen (root $2) shows now.
picture_of() { [[ -n $1 ]] && timeout 10 import -window "$1" ${2:+-crop "$2" +repage} -depth 8 rgb:- 2>/dev/null | md5sum; }
picture_changed() { [[ $(picture_of "$1" "$2") != "$3" ]]; }
# True when the picture is the same in two looks a moment apart: drawing has finished.
picture_settled() {
    local first
    first=$(picture_of "$1" "${2:-}")
    sleep 0.05
    [[ $(picture_of "$1" "${2:-}") == "$first" ]]
}
# True when the main window's status line shows the colour #RRGGBB (red for MUTED, green for UNMUTED).
status_shows() {
    (($(timeout 10 import -window "$1" -crop 300x45+30+25 +repage -depth 8 txt:- 2>/dev/null | grep -ci "#$2") > 20))
}

# shellcheck disable=SC1091
source "$REPO_ROOT/scripts/wine-test-env.sh" start || { echo "screenshots-windows: no Wine session" >&2; exit 1; }

"$wine" "$EXE" </dev/null >"$TARVIK_WINE_ENV/app.log" 2>&1 &
own_process "$!" tarvik
main=$(wait_for_window 300 '^Tarvik$') || { echo "screenshots-windows: the main window never showed" >&2; exit 1; }
# The control loop's first report.
wait_for 50 status_shows "$main" FF0000 || echo "screenshots-windows: the status never read MUTED" >&2
wait_for 20 picture_settled "$main"
shoot_window "$main" windows-main-muted.png

# F1 reaches the program while one of its windows has the focus; a held key is what the key test sees.
click_in "give the main window the focus" "$main" 180 150
# The on-screen display alone: 200 x 40, centred, 120 px above the bottom of the 1280 x 1024 screen.
osd_area=200x40+540+904
no_osd=$(picture_of root "$osd_area")
xdo "hold F1" keydown F1
# Held until the program has seen it.
wait_for 30 status_shows "$main" 008000 || echo "screenshots-windows: the status never read UNMUTED" >&2
xdo "release F1" keyup F1
wait_for 20 picture_changed root "$osd_area" "$no_osd" || echo "screenshots-windows: no on-screen display" >&2
wait_for 20 picture_settled root "$osd_area"
shoot_area "$osd_area" windows-osd.png
shoot_window "$main" windows-main-unmuted.png

click_in "click Settings" "$main" 102 236  # "⚙ Settings"
if dialog=$(wait_for_window 100 '^Settings$'); then
    wait_for 20 picture_settled "$dialog"
    shoot_window "$dialog" windows-settings.png
    first_page=$(picture_of "$dialog")
    click_in "click More…" "$dialog" 389 164  # level with "Options", in the Record buttons' column
    wait_for 20 picture_changed "$dialog" "" "$first_page" || echo "screenshots-windows: no second page" >&2
    wait_for 20 picture_settled "$dialog"
    shoot_window "$dialog" windows-settings-more.png
    xdo "close the Settings dialog with Alt+F4" key alt+F4
    wait_for 50 gone '^Settings$'
else
    echo "screenshots-windows: the settings dialog did not open" >&2
fi

# Wine's tray window sits where the main window first opened: hide the window (its close control) first.
for _ in 1 2 3; do
    click_in "give the main window the focus" "$main" 180 150
    xdo "hide the main window with Alt+F4" key alt+F4
    wait_for 20 gone '^Tarvik$' && break
done
tray=$(xdotool search --name '^Wine System Tray$' 2>/dev/null | head -n 1)
if [[ -n $tray ]]; then
    read -r tray_x tray_y < <(client_origin "$tray")
    menu_area="260x120+$((tray_x > 10 ? tray_x - 10 : 0))+$((tray_y > 10 ? tray_y - 10 : 0))"
    no_menu=$(picture_of root "$menu_area")
    click_in "right-click the tray icon" "$tray" 8 10 3
    wait_for 30 picture_changed root "$menu_area" "$no_menu" || echo "screenshots-windows: no tray menu" >&2
    wait_for 20 picture_settled root "$menu_area"
    shoot_area "$menu_area" windows-tray-menu.png
    xdo "close the tray menu with Escape" key Escape
else
    echo "screenshots-windows: no Wine System Tray window" >&2
fi

# A key press or click that failed said so above (FAIL: ...); the pictures after it may show the wrong thing.
((failures == 0))
