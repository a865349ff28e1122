#!/bin/bash
# End-to-end test of the installer TarvikSetup.exe under Wine, in a private session. The installer is packed
# here from the given program and signed with a test CA made for this run, as a release is signed:
#   1. the installer, the installed program and the uninstaller carry signatures that verify against that CA;
#   2. a silent install (/S /NORUN) puts the program, tarvik.com and the uninstaller into
#      %LOCALAPPDATA%\Programs\Tarvik, a shortcut into the user's Start menu, the entry into the user's
#      installed-programs list and the folder once at the end of the user's PATH, and starts nothing;
#   3. the installed program starts and shows its window (and, with run_on_startup on, writes its Run value);
#   4. while it runs and does not end, a silent install gives up after its bounded wait with exit code 2 and
#      leaves the program's file alone;
#   5. an update as the program makes it: a silent install started while the program runs, the program ending
#      1200 ms later; the installer replaces the file and starts the new program;
#   6. the silent uninstall removes the files, the shortcut, the entry, the Run value and the folder from the
#      user's PATH, and leaves the settings file, the crash log and the PATH's other entries.
# Usage: installer_e2e.sh <Tarvik.exe> <tarvik-setup.nsi configured by CMake>

set -u

exe=$(realpath "${1:?usage: installer_e2e.sh <Tarvik.exe> <tarvik-setup.nsi>}") || exit 2
nsi=$(realpath "${2:?missing the configured tarvik-setup.nsi}") || exit 2
# shellcheck source=lib-wine-e2e.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib-wine-e2e.sh"

version=$(sed -n 's/^!define APP_VERSION "\(.*\)"$/\1/p' "$nsi")

# shellcheck disable=SC1091
source "$REPO_ROOT/scripts/wine-test-env.sh" start || { echo "FAIL: no test session" >&2; exit 1; }
work=$TARVIK_WINE_ENV

certs=$work/certs
bash "$REPO_ROOT/tests/support/make_test_ca.sh" "$certs" || { echo "FAIL: no test certificates" >&2; exit 1; }
setup=$work/TarvikSetup.exe
bash "$REPO_ROOT/packaging/windows/make_installer.sh" "$nsi" "$exe" "$setup" \
    --cert "$certs/signer.crt" --key "$certs/signer.key" >"$work/make_installer.log" 2>&1 ||
    { echo "FAIL: the installer could not be made" >&2; cat "$work/make_installer.log" >&2; exit 1; }

windows_folder() { winepath -u "$("$wine" cmd /c echo "%$1%" 2>/dev/null | tr -d '\r')" 2>/dev/null; }
install_dir=$(windows_folder LOCALAPPDATA)/Programs/Tarvik
installed_exe=$install_dir/Tarvik.exe
installed_console=$install_dir/tarvik.com
uninstaller=$install_dir/Uninstall.exe
shortcut=$(windows_folder APPDATA)/Microsoft/Windows/Start\ Menu/Programs/Tarvik.lnk
profile=$(windows_folder USERPROFILE)
settings_file=$profile/.deverer_config.json
crash_log=$profile/deverer_crash_log.txt
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarvik'
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'

# The data of a registry value (ASCII only: `reg` answers in the OEM code page), empty when it is missing.
reg_value() {
    "$wine" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
        awk -v name="$2" '$1 == name { $1 = $2 = ""; print substr($0, 3) }'
}
reg_key_exists() { "$wine" reg query "$1" >/dev/null 2>&1; }
reg_type() {
    "$wine" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | awk -v name="$2" '$1 == name { print $2 }'
}

# The user's PATH before the install: an entry of the user's own that stays, with a variable in it.
environment_key='HKCU\Environment'
own_path_entry='%USERPROFILE%\bin'
"$wine" reg add "$environment_key" /v Path /t REG_EXPAND_SZ /d "$own_path_entry" /f >/dev/null 2>&1
# The user's PATH as the installer must leave it: the user's entry, then the install folder once.
expect_user_path() {
    local what=$1 expected=$2 value type
    value=$(reg_value "$environment_key" Path)
    type=$(reg_type "$environment_key" Path)
    if [[ $value == "$expected" && $type == REG_EXPAND_SZ ]]; then
        echo "ok: $what, the user's PATH is $value"
    else
        fail "$what, the user's PATH is '$value' ($type), not '$expected' (REG_EXPAND_SZ)"
    fi
}

# When the file was last written or replaced, to the nanosecond (a replaced file may get the freed inode's
# number, and the installer gives it its packed modification time, so neither of those tells).
changed() { stat -c %z "$1" 2>/dev/null; }

# Runs the installer with the given switches in the background; $setup_pid is its PID.
start_setup() {
    "$wine" "$setup" "$@" </dev/null >>"$work/setup.log" 2>&1 &
    setup_pid=$!
    own_process "$setup_pid" setup
}

start_installed() {
    "$wine" "$installed_exe" </dev/null >>"$work/app.log" 2>&1 &
    app=$!
    own_process "$app" tarvik
    wait_for 300 visible_window '^Tarvik$'
}

# --- 1. signatures of the installer ------------------------------------------------------------------------

if osslsigncode verify -CAfile "$certs/ca.crt" -in "$setup" >"$work/verify.log" 2>&1; then
    echo "ok: the installer's signature verifies against the test CA"
else
    fail "the installer's signature does not verify against the test CA"
    cat "$work/verify.log" >&2
fi
osslsigncode verify -CAfile "$certs/rogue-ca.crt" -in "$setup" >/dev/null 2>&1 &&
    fail "the installer's signature verifies against a CA that never signed it"

# --- 2. silent install -------------------------------------------------------------------------------------

printf '%s' '{"run_on_startup": true, "show_osd": false}' >"$settings_file"
printf 'an earlier entry\r\n' >"$crash_log"
start_setup /S /NORUN
if wait_for 600 ended "$setup_pid"; then
    wait "$setup_pid"
    status=$?
    ((status == 0)) || fail "the silent install ended with $status, not 0"
else
    fail "the silent install did not end within 60 s"
fi
if [[ -f $installed_exe && -f $installed_console && -f $uninstaller ]]; then
    echo "ok: the program, tarvik.com and the uninstaller are in %LOCALAPPDATA%\\Programs\\Tarvik"
    cmp -s "$installed_exe" "$exe" && fail "the installed program is not the signed copy"
    for file in "$installed_exe" "$installed_console" "$uninstaller"; do
        osslsigncode verify -CAfile "$certs/ca.crt" -in "$file" >/dev/null 2>&1 ||
            fail "the signature of the installed $(basename "$file") does not verify against the test CA"
    done
else
    fail "no Tarvik.exe, tarvik.com and Uninstall.exe in $install_dir"
fi
install_dir_windows=$(winepath -w "$install_dir" 2>/dev/null)
expect_user_path "after the install" "$own_path_entry;$install_dir_windows"
if [[ -f $shortcut ]]; then
    echo "ok: the Start-menu shortcut is there"
else
    fail "no shortcut $shortcut"
fi

quoted_uninstaller="\"$(winepath -w "$uninstaller" 2>/dev/null)\""
install_location=$(winepath -w "$install_dir" 2>/dev/null)
expected_values=(
    "DisplayName|Tarvik"
    "DisplayVersion|$version"
    "Publisher|Tarvik"
    "DisplayIcon|\"$install_location\\Tarvik.exe\",0"
    "InstallLocation|$install_location"
    "UninstallString|$quoted_uninstaller"
    "QuietUninstallString|$quoted_uninstaller /S"
    "NoModify|0x1"
    "NoRepair|0x1"
)
entry_faults=0
for expected in "${expected_values[@]}"; do
    name=${expected%%|*}
    value=$(reg_value "$uninstall_key" "$name")
    [[ $value == "${expected#*|}" ]] || { fail "uninstall entry: $name is '$value', not '${expected#*|}'"; entry_faults=1; }
done
size=$(reg_value "$uninstall_key" EstimatedSize)
# In KiB: the program alone is several hundred.
((size > 100)) || { fail "uninstall entry: EstimatedSize is '$size' KiB"; entry_faults=1; }
((entry_faults == 0)) && echo "ok: the uninstall entry holds every value ($((size)) KiB)"
none_running Tarvik.exe || fail "/NORUN: the installer started the program anyway"

# --- 3. the installed program ------------------------------------------------------------------------------

if start_installed; then
    echo "ok: the installed program shows its window"
    run_value=$(reg_value "$run_key" Tarvik)
    [[ $run_value == "\"$install_location\\Tarvik.exe\"" ]] ||
        fail "the Run value should name the installed program, not: $run_value"
else
    fail "the installed program shows no window"
fi

# --- 4. a program that does not end ------------------------------------------------------------------------

old_change=$(changed "$installed_exe")
setup_started=$SECONDS
start_setup /S /NORUN
if wait_for 600 ended "$setup_pid"; then
    wait "$setup_pid"
    status=$?
    waited=$((SECONDS - setup_started))
    # It waits 15 s for the program to end; giving up sooner would fail updates that end a little late.
    if ((status == 2 && waited >= 14)); then
        echo "ok: with the program running on, the silent install gives up after ${waited} s with exit code 2"
    else
        fail "with the program running on, the silent install ended with $status after ${waited} s, not 2 after 15 s"
    fi
else
    fail "the silent install waits for the running program without a bound"
fi
[[ $(changed "$installed_exe") == "$old_change" ]] || fail "the installer replaced the file of a running program"
alive "$app" || fail "the program ended while the installer waited"

# --- 5. an update ------------------------------------------------------------------------------------------

start_setup /S
# The program ends itself 1200 ms after it has started the installer.
sleep 1.2
kill "$app"
wait "$app" 2>/dev/null
if wait_for 600 ended "$setup_pid"; then
    wait "$setup_pid"
    status=$?
    ((status == 0)) || fail "the update ended with $status, not 0"
    [[ $(changed "$installed_exe") != "$old_change" ]] || fail "the update did not replace the program"
    if wait_for 300 visible_window '^Tarvik$' && [[ -n $(session_processes Tarvik.exe) ]]; then
        echo "ok: the update replaced the ended program and started the new one"
    else
        fail "no new program runs after the update"
    fi
else
    fail "the update did not end within 60 s"
fi
end_session_processes Tarvik.exe
wait_for 100 none_running Tarvik.exe || fail "the new program did not end"
expect_user_path "after the update" "$own_path_entry;$install_dir_windows"

# --- 6. silent uninstall -----------------------------------------------------------------------------------

# The uninstaller copies itself into a folder ~nsu*.tmp in the temporary folder, starts the copy and returns:
# the copy does the work.
uninstaller_copy='\~nsu'
"$wine" "$uninstaller" /S </dev/null >>"$work/setup.log" 2>&1
if ! wait_for 300 test ! -e "$uninstaller" || ! wait_for 300 none_running "$uninstaller_copy"; then
    fail "the uninstaller did not end within 60 s"
fi
leftovers=()
[[ -e $install_dir ]] && leftovers+=("the folder $install_dir")
[[ -e $shortcut ]] && leftovers+=("the shortcut")
reg_key_exists "$uninstall_key" && leftovers+=("the uninstall entry")
[[ -n $(reg_value "$run_key" Tarvik) ]] && leftovers+=("the Run value")
expect_user_path "after the uninstall" "$own_path_entry"
if ((${#leftovers[@]} == 0)); then
    echo "ok: the uninstall removed the files, the shortcut, the uninstall entry and the Run value"
else
    fail "left after the uninstall: ${leftovers[*]}"
fi
if [[ -f $settings_file && -f $crash_log ]]; then
    echo "ok: the settings file and the crash log stay"
else
    fail "the uninstall removed the settings file or the crash log"
fi
end_session_processes "$uninstaller_copy"

if ((failures > 0)); then
    echo "--- the installer's and the program's output (last 40 lines) ---" >&2
    tail -n 40 "$work/setup.log" "$work/app.log" >&2
    exit 1
fi
echo "PASS"
