#!/usr/bin/env bash
# Test files for the update tests, made afresh for each run in DIR, and the local HTTPS servers they ask:
#   update_test_files.sh setup DIR MARKER_EXE   certificates, installers signed and not, two servers
#   update_test_files.sh cleanup DIR            ends the servers this script started (by their recorded PIDs)
# Files in DIR: the certificates of make_test_ca.sh; unsigned.exe, signed.exe, tampered.exe (one byte of
# signed.exe changed), rogue.exe (signed by the CA nobody trusts), other.exe (signed under the trusted CA by
# another publisher), lookalike.exe (signed under the trusted CA with another certificate for the publisher's
# name); signer.sha256 (the thumbprint of signer.crt), signer.spki-sha256 (the SHA-256 of its public key);
# routes.json; port (a server with the
# localhost certificate) and otherhost-port (a server whose certificate names another host); pids.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
support="$here/../support"
action=${1:?usage: $0 setup|cleanup DIR [MARKER_EXE]}
dir=${2:?usage: $0 setup|cleanup DIR [MARKER_EXE]}

# shellcheck source=../../scripts/lib/session.sh
source "$here/../../scripts/lib/session.sh"

# Ends the recorded servers, newest first, each only while its PID still names it, and their watchdog.
end_servers() {
    session_end_watchdog "$dir"
    session_end_recorded "$dir/pids"
    rm -f "$dir/pids"
}

start_server() {  # $1 certificate name, $2 port file
    rm -f "$dir/$2"
    setsid python3 "$support/https_test_server.py" --cert "$dir/$1.crt" --key "$dir/$1.key" \
        --routes "$dir/routes.json" --port-file "$dir/$2" </dev/null >>"$dir/servers.log" 2>&1 &
    local pid=$!
    session_record "$dir/pids" "$pid" https_test_server
    session_wait_until "the $1 server" "$pid" "$dir/servers.log" 10 test -s "$dir/$2" || {
        echo "update_test_files: the server did not start" >&2
        return 1
    }
}

case $action in
setup)
    marker=${3:?usage: $0 setup DIR MARKER_EXE}
    end_servers
    rm -rf "$dir"
    mkdir -p "$dir"
    bash "$support/make_test_ca.sh" "$dir"
    cp "$marker" "$dir/unsigned.exe"
    sign() { osslsigncode sign -certs "$dir/$1.crt" -key "$dir/$1.key" -n Tarvik -h sha256 \
        -in "$dir/unsigned.exe" -out "$dir/$2" >/dev/null; }
    sign signer signed.exe
    sign rogue-signer rogue.exe
    sign other-signer other.exe
    sign lookalike-signer lookalike.exe
    openssl x509 -in "$dir/signer.crt" -noout -fingerprint -sha256 | sed 's/.*=//; s/://g' >"$dir/signer.sha256"
    openssl x509 -in "$dir/signer.crt" -noout -pubkey | openssl pkey -pubin -outform der |
        openssl dgst -sha256 -r | cut -d' ' -f1 >"$dir/signer.spki-sha256"
    cp "$dir/signed.exe" "$dir/tampered.exe"
    # One byte in the middle of the code, which the signature's digest covers.
    offset=$(($(stat -c %s "$dir/unsigned.exe") / 2))
    byte=$(od -An -tu1 -j "$offset" -N1 "$dir/tampered.exe" | tr -d ' ')
    printf "$(printf '\\%03o' $(((byte + 1) % 256)))" |
        dd of="$dir/tampered.exe" bs=1 seek="$offset" conv=notrunc status=none
    head -c 200000 /dev/urandom >"$dir/body.bin"
    # The servers outlive this script until the cleanup; should that never run (an interrupted ctest), they
    # end with the ctest run that started them.
    : >"$dir/pids"
    session_start_watchdog "$dir" "$PPID" "$dir/watchdog.log" bash "$here/update_test_files.sh" cleanup "$dir"
    cat >"$dir/routes.json" <<JSON
{
  "/body": {"body_file": "$dir/body.bin", "chunk": 16384},
  "/moved": {"status": 302, "reason": "Found", "headers": {"Location": "/body"}},
  "/stall": {"stall_s": 8, "body": "late"},
  "/to-http": {"status": 302, "reason": "Found", "headers": {"Location": "http://localhost:1/body"}},
  "/drip": {"body": "0123456789012345678901234567890123456789", "chunk": 1, "drip_s": 0.3}
}
JSON
    start_server localhost port
    start_server otherhost otherhost-port
    ;;
cleanup)
    end_servers
    ;;
*)
    echo "usage: $0 setup|cleanup DIR [MARKER_EXE]" >&2
    exit 2
    ;;
esac
