#!/usr/bin/env bash
# Pictures of the Linux program's windows, made with the real program in a private headless session, in
# build/screenshots/: linux-main-muted.png, linux-main-unmuted.png, linux-osd.png, linux-tray-menu.png,
# linux-settings.png and linux-settings-more.png (the dialog's second page).
#
#   scripts/screenshots-linux.sh [PATH_TO_TARVIK]     (default: build/linux/tarvik)
REPO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
TARVIK=${1:-$REPO_ROOT/build/linux/tarvik}
[[ -x $TARVIK ]] || { echo "screenshots: no program at $TARVIK; build it first" >&2; exit 1; }
# The end-to-end tests' session and helpers: every process started is ended on exit.
# shellcheck source=../tests/e2e/linux/lib-session.sh
source "$REPO_ROOT/tests/e2e/linux/lib-session.sh" "$TARVIK"
command -v import >/dev/null || fail "import (ImageMagick) is not installed: run scripts/install-deps.sh"

OUT=$REPO_ROOT/build/screenshots
mkdir -p "$OUT"

# A window with the window manager's frame around it.
# Never with an empty window, and never for long: import waits for someone to click a window when it has no
# window to take, and the window may close meanwhile.
framed() { [[ -n $1 ]] || fail "no window for $2"; timeout 10 import -frame -window "$1" "$OUT/$2"; }
bare() { [[ -n $1 ]] || fail "no window for $2"; timeout 10 import -window "$1" "$OUT/$2"; }

# A fingerprint of what a window shows now.
picture_of() { [[ -n $1 ]] && timeout 10 import -window "$1" -depth 8 rgb:- 2>/dev/null | md5sum; }
# True when the window shows something else than the fingerprint $2.
picture_changed() { [[ $(picture_of "$1") != "$2" ]]; }
# True when the window shows the same in two looks a moment apart: drawing has finished.
picture_settled() {
    local first
    first=$(picture_of "$1")
    sleep 0.05
    [[ $(picture_of "$1") == "$first" ]]
}

start_session
start_tarvik
wait_for "the status reads MUTED" 5000 status_is_muted
wait_for "the tray icon shows" 5000 tray_icon_shown
no_osd() { [[ -z $(windows_of_type UTILITY) ]]; }
wait_for "the start's OSD closes" 3000 no_osd
window=$(found "main window" visible_window Tarvik)
framed "$window" linux-main-muted.png

press F1
osd_open() { [[ -n $(windows_of_type UTILITY) ]]; }
wait_for "the OSD opens" 2000 osd_open
bare "$(found OSD windows_of_type UTILITY | head -n 1)" linux-osd.png
wait_for "the status reads UNMUTED" 2000 status_is_unmuted
wait_for "the OSD closes" 3000 no_osd
framed "$window" linux-main-unmuted.png
press F1
wait_for "the status reads MUTED again" 2000 status_is_muted
wait_for "the OSD closes" 3000 no_osd

click_tray_icon 3
wait_for "the tray menu opens" 3000 tray_menu_open
menu=$(found "tray menu" popup_window)
wait_for "the tray menu is drawn" 2000 picture_settled "$menu"
unlit=$(picture_of "$menu")
xdo "highlight the tray menu's first item" key Down  # as under the pointer
wait_for "the highlight is drawn" 2000 picture_changed "$menu" "$unlit"
wait_for "the highlight is drawn" 2000 picture_settled "$menu"
bare "$menu" linux-tray-menu.png
xdo "close the tray menu with Escape" key Escape
wait_for "the tray menu closes" 2000 tray_menu_closed

# "Settings" is the left button of the row above "Check for Updates".
xdo "click Settings" mousemove --window "$window" 100 233 click 1
dialog=$(wait_for_window "the settings dialog opens" 3000 Settings)
wait_for "the settings dialog is drawn" 2000 picture_settled "$dialog"
framed "$dialog" linux-settings.png
# "More…" is the fifth control Tab reaches, after both hotkey rows' entries and Record buttons.
first_page=$(picture_of "$dialog")
xdo "go to More… and press it" key Tab Tab Tab Tab space
wait_for "the second page shows" 2000 picture_changed "$dialog" "$first_page"
wait_for "the second page is drawn" 2000 picture_settled "$dialog"
framed "$dialog" linux-settings-more.png

ls "$OUT"/linux-*.png
