#!/usr/bin/env bash
# Computer names end to end on namespace testbeds (scripts/names-testbed.sh): real NetBIOS and
# multicast DNS peers (nmbd, avahi-daemon), a hosts-file name and a silent host on the
# scanner's link; then a routed /16 with 1,000 live hosts behind a name server that never
# answers, and behind one that answers after 300 ms.
#   names-e2e.sh PATH-TO-vantrel-resolve-names PATH-TO-vantrel-test-dns
# Needs root; removes every testbed on every way out.
set -uo pipefail
resolve=$(realpath "$1")
export VANTREL_TEST_DNS
VANTREL_TEST_DNS=$(realpath "$2")
here="$(cd "$(dirname "$0")" && pwd)"
testbed="$here/../../scripts/names-testbed.sh"
name="vn$$r$RANDOM"
work=$(mktemp -d)
trap '"$testbed" down "$name" 2>/dev/null; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The resolver's "address,name" lines for the testbed's live hosts equal its expected list.
check_names() {  # preset
  local dir
  dir=$("$testbed" up "$name" "$1") || { fail "$1: testbed did not come up"; return; }
  # shellcheck disable=SC2046
  ip netns exec "$(cat "$dir/scanner")" "$resolve" $(cat "$dir/live") > "$work/$1.csv" 2> "$work/$1.err" ||
    fail "$1: resolver exit status $?: $(cat "$work/$1.err")"
  tail -n +2 "$dir/expected.csv" | cmp -s - "$work/$1.csv" ||
    { fail "$1: names differ from the expected list"; tail -n +2 "$dir/expected.csv" | diff - "$work/$1.csv" | head -20; }
  "$testbed" down "$name"
}

check_names interop
check_names r16dead
check_names r16slow

[ $failures -eq 0 ] && echo "all passed"
exit $((failures > 0))
