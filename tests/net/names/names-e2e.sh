#!/usr/bin/env bash
# Computer names end to end on namespace testbeds (scripts/names-testbed.sh), through the name
# service alone and through vantrel-sweep: real NetBIOS and multicast DNS peers (nmbd,
# avahi-daemon), a hosts-file name and a silent host on the scanner's link; then a routed /16 with
# 1,000 live hosts behind a name server that never answers, and behind one that answers after
# 300 ms.
#   names-e2e.sh PATH-TO-vantrel-resolve-names PATH-TO-vantrel-test-dns PATH-TO-vantrel-sweep
# Needs root; removes every testbed on every way out.
set -uo pipefail
resolve=$(realpath "$1")
export VANTREL_TEST_DNS
VANTREL_TEST_DNS=$(realpath "$2")
sweep=$(realpath "$3")
here="$(cd "$(dirname "$0")" && pwd)"
testbed="$here/../../../scripts/names-testbed.sh"
name="vn$$r$RANDOM"
work=$(mktemp -d)
trap '"$testbed" down "$name" 2>/dev/null; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The resolver's "address,name" lines for the testbed's live hosts, and the sweep's list of its
# range, equal the testbed's expected list.
check_names() {  # preset [sweep option...]
  local preset=$1 dir scanner
  shift
  dir=$("$testbed" up "$name" "$preset") || { fail "$preset: testbed did not come up"; return; }
  scanner=$(cat "$dir/scanner")
  # shellcheck disable=SC2046
  ip netns exec "$scanner" "$resolve" $(cat "$dir/live") > "$work/$preset.csv" 2> "$work/$preset.err" ||
    fail "$preset: resolver exit status $?: $(cat "$work/$preset.err")"
  tail -n +2 "$dir/expected.csv" | cmp -s - "$work/$preset.csv" ||
    { fail "$preset: resolver's names differ"; tail -n +2 "$dir/expected.csv" | diff - "$work/$preset.csv" | head; }
  ip netns exec "$scanner" "$sweep" "$@" "$(cat "$dir/range")" > "$work/$preset-sweep.csv" 2> "$work/$preset.err" ||
    fail "$preset: sweep exit status $?: $(cat "$work/$preset.err")"
  cmp -s "$dir/expected.csv" "$work/$preset-sweep.csv" ||
    { fail "$preset: sweep's list differs"; diff "$dir/expected.csv" "$work/$preset-sweep.csv" | head; }
  "$testbed" down "$name"
}

check_names interop
check_names r16dead --name-timeout 500
check_names r16slow

# Ctrl-C while names are still awaited (the name server never answers; 30 s deadlines): the sweep
# ends at once with status 130 and lists every host, with the names the hosts file gave. The echo
# sweep itself takes about 2 s in a release build; 8 s leaves room for a sanitizer build on a busy
# machine, and stays far below the names' deadline.
dir=$("$testbed" up "$name" r16dead) || fail "r16dead: testbed did not come up"
ip netns exec "$(cat "$dir/scanner")" "$sweep" --name-timeout 30000 "$(cat "$dir/range")" > "$work/int.csv" 2>/dev/null &
pid=$!
sleep 8
kill -INT $pid
for _ in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then
  fail "interrupted sweep still waits for names"
  kill -KILL $pid
fi
wait $pid
status=$?
[ $status -eq 130 ] || fail "interrupted sweep exit status $status, expected 130"
cmp -s "$dir/expected.csv" "$work/int.csv" || fail "interrupted sweep did not list every host with its hosts-file name"
"$testbed" down "$name"

[ $failures -eq 0 ] && echo "all passed"
exit $((failures > 0))
