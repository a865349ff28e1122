#!/bin/bash
# End-to-end test of the update under Wine, in a private session, against a local HTTPS service on port 47613
# (the origin the test build Tarvik-update-test.exe asks), its CA trusted in the session's Wine prefix:
#   1. "Check for Updates" -> "Update Available" -> Yes: the signed stand-in installer is downloaded,
#      verified and started (its marker file appears), and the program ends with 0 shortly after;
#   2. the same with an unsigned installer: the box titled "Update", the downloaded file deleted, nothing
#      started, and the program runs on;
#   3. with the real installer TarvikSetup.exe (packed from <Tarvik.exe> and signed here): the program starts
#      it and ends; the installer waits for that, installs, and its last page starts the installed Tarvik.
# Usage: update_e2e.sh <Tarvik-update-test.exe> <marker installer exe> <trust_test_ca exe>
#                      [<Tarvik.exe> <tarvik-setup.nsi configured by CMake>]
# Exits 77 (skipped) when port 47613 is taken.

set -u

exe=$(realpath "${1:?usage: update_e2e.sh <Tarvik-update-test.exe> <marker installer> <trust_test_ca>}") || exit 2
marker_exe=$(realpath "${2:?missing the marker installer}") || exit 2
trust_exe=$(realpath "${3:?missing trust_test_ca}") || exit 2
release_exe=${4:+$(realpath "$4")}
nsi=${5:+$(realpath "$5")}
# shellcheck source=lib-wine-e2e.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib-wine-e2e.sh"

PORT=47613
if ss -Hltn "sport = :$PORT" | grep -q .; then
    echo "SKIP: port $PORT is in use"
    exit 77
fi

# The main window's "Check for Updates" button, in client coordinates (below "Settings" and "Exit").
CHECK_UPDATES_BUTTON=(180 274)

# shellcheck disable=SC1091
source "$REPO_ROOT/scripts/wine-test-env.sh" start || { echo "FAIL: no test session" >&2; exit 1; }
work=$TARVIK_WINE_ENV

# --- the service ---------------------------------------------------------------------------------------------

certs=$work/certs
bash "$REPO_ROOT/tests/support/make_test_ca.sh" "$certs" || { echo "FAIL: no test certificates" >&2; exit 1; }
osslsigncode sign -certs "$certs/signer.crt" -key "$certs/signer.key" -n Tarvik -h sha256 \
    -in "$marker_exe" -out "$work/signed.exe" >/dev/null || { echo "FAIL: cannot sign" >&2; exit 1; }
cp "$marker_exe" "$work/unsigned.exe"
"$wine" "$trust_exe" "$certs/ca.crt" </dev/null >>"$work/trust.log" 2>&1 || {
    echo "FAIL: cannot trust the test CA" >&2
    exit 1
}

# The routes: the check answers that an update exists; the download serves $1.
serve_installer() {
    cat >"$work/routes.json" <<JSON
{
  "/api/update/check": {"body": "{\"configured\": true, \"update_available\": true, \"latest_version\": \"9.9.9\", \"download_url\": \"https://localhost:$PORT/download/setup.exe\", \"asset_name\": \"TarvikSetup-e2e.exe\"}"},
  "/download/setup.exe": {"body_file": "$1"}
}
JSON
}
serve_installer "$work/signed.exe"
python3 "$REPO_ROOT/tests/support/https_test_server.py" --cert "$certs/localhost.crt" --key "$certs/localhost.key" \
    --routes "$work/routes.json" --port-file "$work/port" --port "$PORT" --log "$work/requests.log" \
    </dev/null >"$work/server.log" 2>&1 &
own_process "$!" https_test_server
wait_for 100 test -s "$work/port" || { echo "FAIL: the service did not start" >&2; cat "$work/server.log" >&2; exit 1; }

temp_dir=$("$wine" cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')
temp_dir=$(winepath -u "$temp_dir" 2>/dev/null)
marker=$temp_dir/tarvik-installer-ran.txt
downloaded=$temp_dir/TarvikSetup-e2e.exe

# Starts the program and waits for its main window, left in `main`.
start_app() {
    "$wine" "$exe" </dev/null >>"$work/app.log" 2>&1 &
    app=$!
    own_process "$app" tarvik
    main=$(wait_for_window 300 '^Tarvik$')
}

# Clicks "Check for Updates" and answers the question with Yes (its default button); counts a failure saying
# which step did not happen (in the case $1 names), and fails.
accept_update() {
    local question
    click_in "click Check for Updates" "$main" "${CHECK_UPDATES_BUTTON[@]}" || return 1
    if ! question=$(wait_for_window 200 '^Update Available$'); then
        fail "no question \"Update Available\" after \"Check for Updates\"${1:+ $1}"
        return 1
    fi
    activate_window "$question" "the question \"Update Available\"" &&
        xdo "answer \"Update Available\" with Yes (Return)" key Return
}

ended() { ! alive "$1"; }

# --- 1. a signed installer ---------------------------------------------------------------------------------

rm -f "$marker" "$downloaded"
if ! start_app; then
    fail "no main window"
elif accept_update; then
    if wait_for 300 test -e "$marker"; then
        echo "ok: the signed installer was downloaded, verified and started"
        marker_seen=$(date +%s%N)
        if wait_for 100 ended "$app"; then
            ended_after=$((($(date +%s%N) - marker_seen) / 1000000))
            wait "$app"
            status=$?
            if ((status == 0)); then
                echo "ok: the program ended with 0, ${ended_after} ms after the installer's marker appeared"
            else
                fail "the program ended with $status, not 0"
            fi
        else
            fail "the program still runs after starting the installer"
        fi
    else
        fail "the installer did not run"
    fi
fi
grep -q '"path": "/download/setup.exe"' "$work/requests.log" || fail "the installer was never requested"
grep -q '"User-Agent": "Tarvik"' "$work/requests.log" || fail "the requests did not carry User-Agent: Tarvik"
kill "$app" 2>/dev/null

# --- 2. an unsigned installer ------------------------------------------------------------------------------

serve_installer "$work/unsigned.exe"
# The started installer's folder stays (the installer runs from it); only this case's folder is judged below.
rm -rf "$marker" "$downloaded" "$temp_dir"/tarvik-update-*
if ! start_app; then
    fail "no main window for the unsigned installer"
elif ! accept_update "for the unsigned installer"; then
    :  # accept_update said which step failed
elif ! box=$(wait_for_window 300 '^Update$'); then
    fail "no box titled \"Update\" for an unsigned installer"
else
    echo "ok: an unsigned installer is refused with a box titled \"Update\""
    compgen -G "$temp_dir/tarvik-update-*" >/dev/null && fail "the refused installer's folder was not deleted"
    [[ -e $marker ]] && fail "the refused installer ran"
    activate_window "$box" "the box \"Update\"" && xdo "close the box \"Update\" with Return" key Return
    wait_for 50 gone '^Update$' || fail "the box did not close"
    if stays_alive "$app" 15; then
        echo "ok: the program runs on after the refusal"
    else
        fail "the program ended after refusing the installer"
    fi
fi
kill "$app" 2>/dev/null
wait "$app" 2>/dev/null

# --- 3. the real installer ---------------------------------------------------------------------------------

if [[ -n $release_exe && -n $nsi ]]; then
    setup=$work/TarvikSetup.exe
    if ! bash "$REPO_ROOT/packaging/windows/make_installer.sh" "$nsi" "$release_exe" "$setup" \
        --cert "$certs/signer.crt" --key "$certs/signer.key" >"$work/make_installer.log" 2>&1; then
        fail "the installer could not be made"
        cat "$work/make_installer.log" >&2
    else
        serve_installer "$setup"
        installed_exe=$(winepath -u "$("$wine" cmd /c echo '%LOCALAPPDATA%' 2>/dev/null | tr -d '\r')" \
            2>/dev/null)/Programs/Tarvik/Tarvik.exe
        # The program starts the installer without switches. Its window, titled "Tarvik Setup" (NSIS adds a
        # space), waits for the program to end, installs, and moves on to its last page, whose default button
        # (Finish) starts the installed program: Return presses it once the file is there. Until the new
        # program shows, Return goes to the installer again. The installer's window can go away between a
        # search and the key press (Finish was pressed): that press is not counted as a failure but kept in
        # `installer_press`, for the failure when the program never shows.
        installer_press=
        finish_installer() {
            local setup_window
            [[ -f $installed_exe ]] || return 1
            visible_window '^Tarvik$' >/dev/null && return 0
            setup_window=$(visible_window '^Tarvik Setup *$') || return 1
            installer_press=
            timeout 10 xdotool windowactivate --sync "$setup_window" key Return ||
                installer_press="; the last Return on the installer's window $setup_window failed with status $?"
            sleep 1
            visible_window '^Tarvik$' >/dev/null
        }
        if ! start_app; then
            fail "no main window before the real installer"
        elif ! accept_update "before the real installer"; then
            :  # accept_update said which step failed
        elif ! wait_for 300 ended "$app"; then
            fail "the program still runs after starting the real installer"
        elif ! wait_for 600 finish_installer; then
            fail "the real installer did not install and start Tarvik$installer_press"
        elif [[ -z $(session_processes Tarvik.exe) ]]; then
            fail "no installed Tarvik.exe runs after the update"
        else
            echo "ok: the real installer replaced the ended program and started the installed Tarvik"
        fi
        end_session_processes Tarvik.exe
        end_session_processes TarvikSetup
    fi
fi

if ((failures > 0)); then
    echo "--- the program's output (last 40 lines) ---" >&2
    tail -n 40 "$work/app.log" >&2
    exit 1
fi
echo "PASS"
