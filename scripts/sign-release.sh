#!/usr/bin/env bash
# Signs Windows executables in place with an Authenticode signature (SHA-256), using osslsigncode.
#
# Usage: sign-release.sh [options] FILE...
#   --cert PATH            the signing certificate: a PEM file (with --key) or a PKCS#12 file (.p12/.pfx,
#                          without --key); a PEM file may also hold the intermediate certificates after it
#   --key PATH             the private key of a PEM certificate
#   --password-file PATH   a file whose first line is the key's or the PKCS#12 file's password
#   --timestamp-url URL    an RFC 3161 time-stamping service; the signature then stays valid after the
#                          certificate expires
#   --name TEXT            the description shown in the signature (default: Tarvik)
# Each option falls back to an environment variable: TARVIK_SIGN_CERT, TARVIK_SIGN_KEY,
# TARVIK_SIGN_PASSWORD_FILE, TARVIK_SIGN_TIMESTAMP_URL. The password may also come in TARVIK_SIGN_PASSWORD.
# The password never appears on a command line (where other users could read it in the process list): it
# reaches osslsigncode through a pipe.
set -euo pipefail

cert=${TARVIK_SIGN_CERT:-}
key=${TARVIK_SIGN_KEY:-}
password_file=${TARVIK_SIGN_PASSWORD_FILE:-}
timestamp_url=${TARVIK_SIGN_TIMESTAMP_URL:-}
name=Tarvik

usage() {
    sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
    exit 2
}

files=()
while (($# > 0)); do
    case $1 in
        --cert) cert=${2:?--cert needs a path}; shift 2 ;;
        --key) key=${2:?--key needs a path}; shift 2 ;;
        --password-file) password_file=${2:?--password-file needs a path}; shift 2 ;;
        --timestamp-url) timestamp_url=${2:?--timestamp-url needs a URL}; shift 2 ;;
        --name) name=${2:?--name needs a text}; shift 2 ;;
        -h | --help) usage ;;
        --) shift; files+=("$@"); break ;;
        -*) echo "sign-release: unknown option $1" >&2; usage ;;
        *) files+=("$1"); shift ;;
    esac
done
((${#files[@]} > 0)) || usage
[[ -n $cert ]] || { echo "sign-release: no certificate (--cert or TARVIK_SIGN_CERT)" >&2; exit 2; }
[[ -r $cert ]] || { echo "sign-release: cannot read the certificate $cert" >&2; exit 2; }
[[ -z $key || -r $key ]] || { echo "sign-release: cannot read the key $key" >&2; exit 2; }
[[ -z $password_file || -r $password_file ]] ||
    { echo "sign-release: cannot read the password file $password_file" >&2; exit 2; }

credentials=()
if [[ -n $key ]]; then
    credentials=(-certs "$cert" -key "$key")
else
    credentials=(-pkcs12 "$cert")
fi
extra=()
[[ -n $timestamp_url ]] && extra+=(-ts "$timestamp_url")

# The password, when there is one, as a readable path that only this process's children can open.
with_password() {
    if [[ -n $password_file ]]; then
        "$@" -readpass "$password_file"
    elif [[ -n ${TARVIK_SIGN_PASSWORD:-} ]]; then
        "$@" -readpass <(printf '%s\n' "$TARVIK_SIGN_PASSWORD")
    else
        "$@"
    fi
}

for file in "${files[@]}"; do
    [[ -f $file ]] || { echo "sign-release: no file $file" >&2; exit 1; }
    signed="$file.signing"
    rm -f "$signed"
    # A file that is signed already gets a fresh signature in place of the old one.
    unsigned="$file.unsigned"
    rm -f "$unsigned"
    if osslsigncode remove-signature -in "$file" -out "$unsigned" >/dev/null 2>&1; then
        source_file=$unsigned
    else
        source_file=$file
    fi
    if ! log=$(with_password osslsigncode sign "${credentials[@]}" -n "$name" -h sha256 "${extra[@]}" \
        -in "$source_file" -out "$signed" 2>&1); then
        rm -f "$signed" "$unsigned"
        echo "sign-release: signing $file failed:" >&2
        echo "$log" >&2
        exit 1
    fi
    rm -f "$unsigned"
    mv -f "$signed" "$file"
    echo "signed $file"
done
