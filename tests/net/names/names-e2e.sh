#!/usr/bin/env bash
# Computer names end to end on namespace testbeds (tests/testbed/names-testbed.sh), through the name
# service alone and through vantrel-sweep: real NetBIOS and multicast DNS peers (nmbd,
# avahi-daemon), a hosts-file name and a silent host on the scanner's link; then a routed /16 with
# 1,000 live hosts behind a name server that never answers, and behind one that answers after
# 300 ms; and the real peers again with a hosts file of 150,001 lines, whose reading must cost no
# name. Every run is checked whole: exit status, standard output byte for byte, standard error
# exactly.
#   names-e2e.sh PATH-TO-vantrel-resolve-names PATH-TO-vantrel-test-dns PATH-TO-vantrel-sweep
# Needs root (skipped with status 77 otherwise); removes every testbed on every way out.
set -uo pipefail
resolve=$(realpath "$1")
export VANTREL_TEST_DNS
VANTREL_TEST_DNS=$(realpath "$2")
sweep=$(realpath "$3")
here="$(cd "$(dirname "$0")" && pwd)"
testbed="$here/../../testbed/names-testbed.sh"
# shellcheck source=../../testbed/testbed-checks.sh
source "$here/../../testbed/testbed-checks.sh"
require_root
name="vn$$r$RANDOM"
work=$(mktemp -d)
trap '"$testbed" down "$name" 2>/dev/null; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

# Fills the hosts file up to LINES lines with names of other addresses (198.19.0.0/16, never
# swept), put before the testbed's own lines so that these come last.
grow_hosts() {  # hosts-file lines
  local file=$1 lines=$2 have
  have=$(wc -l < "$file")
  { awk -v n=$((lines - have)) 'BEGIN { for (i = 0; i < n; i++) printf "198.19.%d.%d filler-%d.test\n", int(i / 256) % 255, i % 256, i }'
    cat "$file"; } > "$file.grown"
  mv "$file.grown" "$file"
}

# The resolver's "address,name" lines for the testbed's live hosts, and the sweep's list of its
# range, equal the testbed's expected list. HOSTS_LINES, when set, grows the hosts file first.
check_names() {  # preset [sweep option...]
  local preset=$1 dir scanner label=$1${HOSTS_LINES:+_hosts$HOSTS_LINES}
  shift
  dir=$("$testbed" up "$name" "$preset") || { fail "$preset: testbed did not come up"; "$testbed" down "$name"; return; }
  scanner=$(cat "$dir/scanner")
  [ -z "${HOSTS_LINES:-}" ] || grow_hosts "/etc/netns/$scanner/hosts" "$HOSTS_LINES"
  tail -n +2 "$dir/expected.csv" > "$work/$preset-names.csv"
  # shellcheck disable=SC2046
  expect_run "${label}_resolver" 0 "$work/$preset-names.csv" "" ip netns exec "$scanner" "$resolve" $(cat "$dir/live")
  expect_run "${label}_sweep" 0 "$dir/expected.csv" "" ip netns exec "$scanner" "$sweep" "$@" "$(cat "$dir/range")"
  "$testbed" down "$name" || fail "$preset: testbed did not come down"
}

check_names interop
check_names r16dead --name-timeout 500
check_names r16slow
# Every NetBIOS and multicast DNS name still arrives with a 150,001-line hosts file (5 MB).
HOSTS_LINES=150001 check_names interop

# Ctrl-C while names are still awaited (the name server never answers; 30 s deadlines): the sweep
# ends at once with status 130 and lists every host, with the names the hosts file gave. SIGINT
# goes once the name server has been asked about every live host the hosts file does not name:
# the last of those lookups starts only when the sweep has listed every row.
check_interrupt() {
  local dir pid status
  dir=$("$testbed" up "$name" r16dead) || { fail "r16dead: testbed did not come up"; "$testbed" down "$name"; return; }
  awk -F, 'NR > 1 && $2 == "" { print $1 }' "$dir/expected.csv" | sort > "$work/unnamed"
  ip netns exec "$(cat "$dir/scanner")" "$sweep" --name-timeout 30000 "$(cat "$dir/range")" \
    > "$work/interrupted.out" 2> "$work/interrupted.err" &
  pid=$!
  # Addresses not asked about yet; the bound only fails the test, far above a sanitizer build's
  # sweep on a busy machine.
  not_asked() { sort -u "$dir/dns-queries" 2>/dev/null | comm -23 "$work/unnamed" - | wc -l; }
  for _ in $(seq 1 1200); do
    [ "$(not_asked)" -eq 0 ] && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  [ "$(not_asked)" -eq 0 ] || fail "interrupted: $(not_asked) hosts never asked about"
  kill -INT $pid
  for _ in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  if kill -0 $pid 2>/dev/null; then
    fail "interrupted sweep still waits for names"
    kill -KILL $pid
  fi
  wait $pid
  status=$?
  expect_result interrupted 130 $status "$dir/expected.csv" ""
  "$testbed" down "$name" || fail "r16dead: testbed did not come down"
}
check_interrupt

finish
