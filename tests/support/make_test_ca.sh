#!/usr/bin/env bash
# Makes throw-away certificates for tests in DIR, all signed by a test CA made here and trusted by nothing
# unless a test says so:
#   ca.crt ca.key                 the test CA
#   localhost.crt localhost.key   a TLS server certificate for the name localhost
#   otherhost.crt otherhost.key   a TLS server certificate for the name otherhost.invalid (name mismatch)
#   signer.crt signer.key         a code-signing certificate (for osslsigncode), for "Tarvik Test Publisher"
#   other-signer.crt other-signer.key
#                                 a code-signing certificate from the same CA for another publisher, whose
#                                 name holds a right-to-left override (U+202E) before "Publisher"
#   lookalike-signer.crt lookalike-signer.key
#                                 a code-signing certificate from the same CA, with a key of its own, for the
#                                 same name as signer.crt: what anyone can buy for a publisher's name
#   rogue-ca.crt rogue-ca.key, rogue-signer.crt rogue-signer.key
#                                 a second CA that no test trusts, and a code-signing certificate from it
# Usage: make_test_ca.sh DIR
set -euo pipefail
dir=${1:?usage: $0 DIR}
mkdir -p "$dir"
cd "$dir"

days=2
quiet() { "$@" >/dev/null 2>&1 || { echo "make_test_ca: failed: $*" >&2; "$@"; exit 1; }; }

make_ca() {
    quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.crt" -days "$days" \
        -subj "/CN=$2" -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
}

# $1 name, $2 CA, $3 subject, $4 extensions
make_leaf() {
    quiet openssl req -utf8 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$3"
    printf '%b' "$4" >"$1.ext"
    quiet openssl x509 -req -in "$1.csr" -CA "$2.crt" -CAkey "$2.key" -CAcreateserial -out "$1.crt" \
        -days "$days" -extfile "$1.ext"
    rm -f "$1.csr" "$1.ext"
}

make_ca ca "Tarvik Test CA"
make_leaf localhost ca localhost \
    "basicConstraints=CA:FALSE\nsubjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n"
make_leaf otherhost ca otherhost.invalid \
    "basicConstraints=CA:FALSE\nsubjectAltName=DNS:otherhost.invalid\nextendedKeyUsage=serverAuth\n"
make_leaf signer ca "Tarvik Test Publisher" \
    "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n"
make_leaf other-signer ca "Other Test $(printf '\342\200\256')Publisher" \
    "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n"
make_leaf lookalike-signer ca "Tarvik Test Publisher" \
    "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n"
make_ca rogue-ca "Rogue Test CA"
make_leaf rogue-signer rogue-ca "Rogue Publisher" \
    "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n"
