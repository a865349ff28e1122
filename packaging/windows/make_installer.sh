#!/usr/bin/env bash
# Packs a built Tarvik.exe into the installer, signing the program, the uninstaller and the installer when a
# certificate is given (with the options or environment variables of scripts/sign-release.sh).
#
# Usage: make_installer.sh NSI EXE OUT [sign-release.sh options]
#   NSI   the installer script that CMake configured (build/windows/packaging/windows/tarvik-setup.nsi)
#   EXE   the program to pack; it is copied before signing, so the build's own file stays as it was built;
#         tarvik.com, its console program, is packed from the same folder
#   OUT   the installer to write
# Without --cert (and without TARVIK_SIGN_CERT) nothing is signed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
sign_script=$(cd "$here/../../scripts" && pwd)/sign-release.sh

nsi=${1:?usage: make_installer.sh NSI EXE OUT [signing options]}
exe=${2:?usage: make_installer.sh NSI EXE OUT [signing options]}
out=${3:?usage: make_installer.sh NSI EXE OUT [signing options]}
shift 3
sign_options=("$@")

signing=false
if [[ -n ${TARVIK_SIGN_CERT:-} ]]; then
    signing=true
fi
for option in "${sign_options[@]}"; do
    [[ $option == --cert ]] && signing=true
done

out_dir=$(cd "$(dirname "$out")" && pwd)
out="$out_dir/$(basename "$out")"
stage=$(mktemp -d "$out_dir/.installer-stage.XXXXXX")
trap 'rm -rf "$stage"' EXIT
cp "$exe" "$stage/Tarvik.exe"
console=$(dirname "$exe")/tarvik.com
[[ -f $console ]] || { echo "make_installer: no tarvik.com beside $exe" >&2; exit 1; }
cp "$console" "$stage/tarvik.com"

defines=("-DTARVIK_EXE=$stage/Tarvik.exe" "-DTARVIK_CONSOLE=$stage/tarvik.com" "-DTARVIK_OUTFILE=$stage/setup.exe")
if $signing; then
    bash "$sign_script" "${sign_options[@]}" "$stage/Tarvik.exe" >/dev/null
    bash "$sign_script" "${sign_options[@]}" "$stage/tarvik.com" >/dev/null
    # makensis runs this through the shell with the uninstaller's path after it.
    printf -v sign_command '%q ' bash "$sign_script" "${sign_options[@]}"
    defines+=("-DTARVIK_SIGN_COMMAND=$sign_command")
fi

if ! log=$(makensis -V2 -NOCD "${defines[@]}" "$nsi" 2>&1); then
    echo "$log" >&2
    echo "make_installer: makensis failed" >&2
    exit 1
fi
if $signing; then
    bash "$sign_script" "${sign_options[@]}" "$stage/setup.exe" >/dev/null
fi
mv -f "$stage/setup.exe" "$out"
echo "wrote $out$($signing && echo ' (signed)')"
