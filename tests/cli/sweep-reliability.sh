#!/usr/bin/env bash
# vantrel-sweep when things around it go wrong: rows that cannot be written, a stop by signal, a
# bad item in the stored list. Every run is checked whole: exit status, standard output byte for
# byte where it can be read, standard error exactly. Runs inside the isolated testbed (loopback
# only), as root:
#   testbed-run.sh isolated sweep-reliability.sh PATH-TO-vantrel-sweep
set -uo pipefail
sweep=$(realpath "$1")
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=../testbed/testbed-checks.sh
source "$here/../testbed/testbed-checks.sh"
require_root
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
header='ＩＰアドレス,コンピュータ名'

# Runs a command with /dev read-only in a mount namespace of its own: a program that wrongly
# replaced a device instead of writing to it fails there instead of changing the machine's /dev.
with_read_only_dev() {
  unshare --mount --propagation private sh -c 'mount --bind /dev /dev && mount -o remount,bind,ro /dev && exec "$@"' \
    sh "$@"
}

# Rows that cannot be written: status 1 and one line saying so, never a silent 0. Standard output
# is the full device or closed, so only -o's run has one to read.
"$sweep" -n 127.0.0.1-3 > /dev/full 2> "$work/stdout_full.err"
expect_result stdout_full 1 $? - "vantrel-sweep: cannot write standard output: No space left on device"
"$sweep" -n 127.0.0.1-3 >&- 2> "$work/stdout_closed.err"
expect_result stdout_closed 1 $? - "vantrel-sweep: cannot write standard output: Bad file descriptor"
expect_run output_full 1 /dev/null "vantrel-sweep: cannot write /dev/full: No space left on device" \
  with_read_only_dev "$sweep" -n -o /dev/full 127.0.0.1-3
"$sweep" --help > /dev/full 2> "$work/help_full.err"
expect_result help_full 1 $? - "vantrel-sweep: cannot write standard output: No space left on device"

# SIGINT, SIGTERM and SIGHUP each stop the sweep and keep the rows found so far: every address of
# 127.0.0.0/16 answers, so the rows are 127.0.0.0, 127.0.0.1, ... without a gap.
for stop in INT:130 TERM:143 HUP:129; do
  signal=${stop%:*}
  "$sweep" -n -r 2000 127.0.0.0/16 > "$work/SIG$signal.out" 2> "$work/SIG$signal.err" &
  pid=$!
  # The /16 takes over 30 s at this pace; 4 s leave room for a slow start on a loaded machine.
  sleep 4
  kill -"$signal" $pid
  wait $pid
  status=$?
  rows=$(($(wc -l < "$work/SIG$signal.out") - 1))
  [ "$rows" -ge 1 ] && [ "$rows" -lt 65536 ] || fail "SIG$signal: $rows rows"
  { printf '%s\n' "$header"
    awk -v rows="$rows" 'BEGIN { for (i = 0; i < rows; i++) printf "127.0.%d.%d,\n", int(i / 256), i % 256 }'
  } > "$work/SIG$signal-expected.csv"
  expect_result "SIG$signal" "${stop#*:}" $status "$work/SIG$signal-expected.csv" ""
done

# A bad checked item later in the stored list ends the sweep there: the items before it are swept
# and written, then one line names the settings file, the item and its text (status 2); the item
# after it is never swept.
mkdir -p "$work/bin"
cp "$sweep" "$work/bin/"
printf '[IpAdd]\r\nIpAddCount=3\r\nIpAdd0=1 127.0.0.1       - 127.0.0.3\r\nIpAdd1=1 127.0.x.1       - 127.0.0.5\r\nIpAdd2=1 127.0.0.9       - 127.0.0.9\r\nIndex=0\r\n' \
  > "$work/bin/Kestrami.dat"
printf '%s\n127.0.0.1,\n127.0.0.2,\n127.0.0.3,\n' "$header" > "$work/before-bad-item.csv"
expect_run bad_stored_item 2 "$work/before-bad-item.csv" \
  "vantrel-sweep: $work/bin/Kestrami.dat: item 2 \"127.0.x.1       - 127.0.0.5\" is not a range: 'x' is not a valid integer value" \
  timeout 20 "$work/bin/vantrel-sweep" -n -r 1000

finish
