#!/usr/bin/env bash
# "Check for Updates" against a local update service, in a test build of the program that asks
# https://localhost:47613 and trusts a CA made here: each answer gives its box (service not available, latest
# version, a 404), and an update is announced with the way to install it (the package manager), with no
# question, no progress window and no download: nothing downloaded is ever started on Linux.
# Usage: update.sh PATH_TO_TEST_BUILD CERTIFICATE_DIR (the directory the test build trusts ca.crt in)
CERTIFICATES=${2:?usage: $0 PATH_TO_TEST_BUILD CERTIFICATE_DIR}
PORT=47613
# shellcheck source=lib-session.sh
source "$(dirname "$0")/lib-session.sh"

for program in openssl python3; do
    command -v "$program" >/dev/null || { echo "SKIP: $program is not installed"; exit "$SKIP"; }
done
port_busy() { (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; }
if port_busy; then
    echo "SKIP: port $PORT is in use"
    exit "$SKIP"
fi

start_session
export TMPDIR=$SESSION_DIR/tmp
mkdir -p "$TMPDIR"
SERVICE=$SESSION_DIR/service
mkdir -p "$SERVICE"
"$REPO_ROOT/tests/support/make_test_ca.sh" "$CERTIFICATES"

ROUTES=$SERVICE/routes.json
# The answer to the check, as the routes file's entry for it.
answer_check_with() {
    printf '{"/api/update/check": %s, "/dl/TarvikSetup.exe": {"body_file": "%s", "stall_s": 2}}\n' \
        "$1" "$SERVICE/installer.bin" >"$ROUTES.tmp"
    mv "$ROUTES.tmp" "$ROUTES"
}
head -c 300000 /dev/urandom >"$SERVICE/installer.bin"
answer_check_with '{"body": "{}"}'
python3 "$REPO_ROOT/tests/support/https_test_server.py" --cert "$CERTIFICATES/localhost.crt" \
    --key "$CERTIFICATES/localhost.key" --routes "$ROUTES" --port "$PORT" --port-file "$SERVICE/port" \
    --log "$SERVICE/requests.log" 2>"$SERVICE/server.log" &
SERVER_PID=$!
own_process "$SERVER_PID" https_test_server
service_up() { [[ -s $SERVICE/port ]]; }
server_ended() { ! is_alive "$SERVER_PID"; }
service_deadline=$(($(now_ms) + 10000))
until service_up; do
    (($(now_ms) < service_deadline)) || fail "the update service did not start within 10 s"
    if server_ended; then
        # Taken since the check above, by another run or program.
        grep -q "Address already in use" "$SERVICE/server.log" && { echo "SKIP: port $PORT is in use"; exit "$SKIP"; }
        fail "the update service did not start: $(cat "$SERVICE/server.log")"
    fi
    sleep 0.01
done

box_shown() { [[ -n $(visible_window "$1") ]]; }
box_gone() { ! box_shown "$1"; }
# The box titled $1 shows; its window is left in BOX, for what follows to use rather than search again (a
# search can come back empty for a box that shows). Qt's message boxes offer their text to nothing outside
# the program here (no selection, no copy), so the texts are the core's unit tests' concern; this test checks
# which box shows.
expect_box() { BOX=$(wait_for_window "the box \"$1\" shows" 5000 "$1"); }
# Answers the box that expect_box found, titled $1, with key $2 and waits for it to close.
answer_box() {
    activate_window "$BOX" "the box \"$1\""
    xdo "answer the box \"$1\" with $2" key "$2"
    wait_for "the box \"$1\" closes" 3000 box_gone "$1"
}
check_for_updates() { choose_tray_menu_item 2; }
checks_asked() { [[ $(grep -c '"path": "/api/update/check"' "$SERVICE/requests.log") == "$1" ]]; }
# The height of the box that expect_box found.
box_height() { window_size "$BOX" | cut -d' ' -f2; }

start_tarvik
wait_for "the main window shows" 5000 main_window_shown
wait_for "the tray icon shows" 5000 tray_icon_shown

started=$(now_ms)
check_for_updates
expect_box "Check for Updates"
note "check to its box: $(($(now_ms) - started)) ms"
one_line_box=$(box_height)
answer_box "Check for Updates" Return
grep -q '"query": "platform=linux&current_version=[0-9.]*"' "$SERVICE/requests.log" ||
    fail "the check asked: $(cat "$SERVICE/requests.log")"

answer_check_with '{"body": "{\"configured\": true}"}'
check_for_updates
expect_box "Check for Updates"
checks_asked 2 || fail "the second check asked nothing"
answer_box "Check for Updates" Return

answer_check_with '{"status": 404}'
check_for_updates
expect_box "Check for Updates"
# The error box's text has three lines where the others have one.
(($(box_height) > one_line_box)) || fail "the 404 gave a box of one line"
answer_box "Check for Updates" Return

offer='{\"configured\": true, \"update_available\": true, \"latest_version\": \"9.9.9\", \"notes\": \"  Faster start.\",'
offer+=' \"download_url\": \"https://localhost:'$PORT'/dl/TarvikSetup.exe\"}'
answer_check_with "{\"body\": \"$offer\"}"
for key in Escape Return; do
    check_for_updates
    expect_box "Update Available"
    answer_box "Update Available" "$key"
    holds_for 500 box_gone "Updating Tarvik" || fail "a progress window opened"
done
! grep -q '/dl/' "$SERVICE/requests.log" || fail "the installer was downloaded"
[[ -z $(find "$TMPDIR" -name 'TarvikSetup*') ]] || fail "an installer was stored in $TMPDIR"

is_alive "$TARVIK_PID" || fail "the program ended"
note "PASS"
