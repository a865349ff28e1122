# shellcheck shell=bash
# The desktop's global-shortcuts portal for the end-to-end tests, on the session's X display: a private
# session bus, KDE's global-shortcut daemon, KDE's portal backend and the portal itself, as a Plasma desktop
# runs them. Sourced after lib-session.sh and start_session; every process is the test's own and ends with it.

for program in dbus-daemon kglobalaccel5 /usr/libexec/xdg-desktop-portal \
    /usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde gdbus; do
    command -v "$program" >/dev/null || { echo "SKIP: $program is not installed"; exit "$SKIP"; }
done

PORTAL_PID=

# A session bus that starts nothing on demand: every service on it is one started here.
start_session_bus() {
    session_launch_bus "$SESSION_DIR/portal-bus" "$SESSION_DIR/portal-bus.conf" "$SESSION_DIR/portal-bus-address" \
        "$SESSION_DIR/dbus-daemon.log"
    own_process "$session_bus_pid" dbus-daemon
    wait_for "the session bus starts" 5000 test -s "$SESSION_DIR/portal-bus-address"
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$SESSION_DIR/portal-bus"
}

bus_has_name() {
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true
}

# The portal process alone, so that a test can end it and start it again.
start_portal_process() {
    /usr/libexec/xdg-desktop-portal -r >"$SESSION_DIR/xdg-desktop-portal.log" 2>&1 &
    PORTAL_PID=$!
    own_process "$PORTAL_PID" xdg-desktop-portal
    wait_for "the portal starts" 10000 bus_has_name org.freedesktop.portal.Desktop
}

start_portal() {
    export XDG_CURRENT_DESKTOP=KDE
    start_session_bus
    kglobalaccel5 >"$SESSION_DIR/kglobalaccel.log" 2>&1 &
    own_process "$!" kglobalaccel5
    wait_for "kglobalaccel starts" 10000 bus_has_name org.kde.kglobalaccel
    /usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde >"$SESSION_DIR/xdg-desktop-portal-kde.log" 2>&1 &
    own_process "$!" xdg-desktop-portal-kde
    wait_for "the portal's KDE backend starts" 10000 bus_has_name org.freedesktop.impl.portal.desktop.kde
    start_portal_process
}

# Ends the portal process by its PID, as a crash would.
kill_portal() {
    kill -KILL "$PORTAL_PID"
    wait "$PORTAL_PID" 2>/dev/null || true
}

kglobalaccel() {
    gdbus call --session --dest org.kde.kglobalaccel --object-path /kglobalaccel \
        --method "org.kde.KGlobalAccel.$1" "${@:2}"
}

# The action of shortcut $1 as KGlobalAccel knows it ("['component', 'id', 'Component', 'Description']"),
# nothing before the portal registered it. A component is named by a list, as its actions are.
shortcut_action() {
    local components component
    components=$(kglobalaccel allMainComponents 2>/dev/null) || return 0
    while read -r component; do
        [[ -n $component ]] || continue
        kglobalaccel allActionsForComponent "$component" 2>/dev/null |
            grep -o "\[[^][]*'$1'[^][]*\]" | head -n 1 || true
    done < <(grep -o "\[[^][]*\]" <<<"$components")
}

has_shortcut_action() { [[ -n $(shortcut_action "$1") ]]; }

# Stands in for the user who confirms shortcut $1 with the Qt key code $2 (F9 is 0x01000038) in the desktop's
# settings.
assign_shortcut() {
    local action
    wait_for "the portal registers the shortcut $1" 5000 has_shortcut_action "$1"
    action=$(shortcut_action "$1")
    kglobalaccel setForeignShortcut "$action" "[$2]" >/dev/null
}
