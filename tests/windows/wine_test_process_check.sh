#!/bin/bash
# The tests' Wine launcher: a program Wine fails to start is started once more; a test that ran and failed is
# not, and its status comes through; a pass is run once.
set -u
launcher=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# A stand-in for Wine that plays `$1` for each start in turn, counting the starts: "nostart" ends with 3 and
# prints nothing, "fail" prints the framework's banner and ends with 1, "pass" the banner and 0.
cat >"$work/loader" <<'LOADER'
#!/bin/bash
plays=($PLAYS)
count=$(($(cat "$COUNTER" 2>/dev/null || echo 0) + 1))
echo "$count" >"$COUNTER"
case ${plays[count - 1]} in
nostart) exit 3 ;;
fail) echo "[==========] Running 1 test"; exit 1 ;;
pass) echo "[==========] Running 1 test"; exit 0 ;;
esac
LOADER
chmod +x "$work/loader"

check() {
    local plays=$1 want_status=$2 want_starts=$3 status starts
    rm -f "$work/count"
    PLAYS=$plays COUNTER="$work/count" WINE_TEST_LOADER="$work/loader" \
        bash "$launcher" test.exe --gtest_filter=A.B >/dev/null 2>&1
    status=$?
    starts=$(cat "$work/count")
    if [[ $status != "$want_status" || $starts != "$want_starts" ]]; then
        echo "FAIL: plays '$plays': status $status after $starts starts, wanted $want_status after $want_starts"
        failures=$((failures + 1))
    fi
}

check "pass" 0 1
check "fail pass" 1 1
check "nostart pass" 0 2
check "nostart fail" 1 2
check "nostart nostart pass" 3 2
((failures == 0)) && echo "all launcher cases passed"
exit $((failures != 0))
