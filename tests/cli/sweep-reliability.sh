#!/usr/bin/env bash
# vantrel-sweep when things around it go wrong: rows that cannot be written, a stop by signal, a
# bad item in the stored list. Runs inside the isolated testbed (loopback only), as root:
#   testbed-run.sh isolated sweep-reliability.sh PATH-TO-vantrel-sweep
set -uo pipefail
sweep=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
header='ＩＰアドレス,コンピュータ名'

# STATUS EXPECTED ERR-FILE TEXT LABEL: the status, and exactly one line on standard error holding TEXT.
expect_error() {
  [ "$1" -eq "$2" ] || fail "$5: exit status $1, expected $2"
  [ "$(wc -l < "$3")" -eq 1 ] || fail "$5: standard error is not one line: $(cat "$3")"
  grep -qF -- "$4" "$3" || fail "$5: standard error lacks '$4': $(cat "$3")"
}

# Runs a command with /dev read-only in a mount namespace of its own: a program that wrongly
# replaced a device instead of writing to it fails there instead of changing the machine's /dev.
with_read_only_dev() {
  unshare --mount --propagation private sh -c 'mount --bind /dev /dev && mount -o remount,bind,ro /dev && exec "$@"' \
    sh "$@"
}

# Rows that cannot be written: status 1 and one line saying so, never a silent 0.
"$sweep" -n 127.0.0.1-3 > /dev/full 2> "$work/full.err"
expect_error $? 1 "$work/full.err" "cannot write standard output: No space left on device" "stdout on /dev/full"
"$sweep" -n 127.0.0.1-3 >&- 2> "$work/closed.err"
expect_error $? 1 "$work/closed.err" "cannot write standard output" "stdout closed"
with_read_only_dev "$sweep" -n -o /dev/full 127.0.0.1-3 2> "$work/ofull.err"
expect_error $? 1 "$work/ofull.err" "cannot write /dev/full: No space left on device" "-o /dev/full"
"$sweep" --help > /dev/full 2> "$work/help.err"
expect_error $? 1 "$work/help.err" "cannot write standard output" "--help on /dev/full"

# SIGINT, SIGTERM and SIGHUP each stop the sweep and keep the rows found so far: every address of
# 127.0.0.0/16 answers, so the rows are 127.0.0.0, 127.0.0.1, ... without a gap.
for stop in INT:130 TERM:143 HUP:129; do
  signal=${stop%:*}
  "$sweep" -n -r 2000 127.0.0.0/16 > "$work/$signal.csv" 2> /dev/null &
  pid=$!
  sleep 1.5
  kill -"$signal" $pid
  wait $pid
  status=$?
  [ $status -eq "${stop#*:}" ] || fail "SIG$signal: exit status $status, expected ${stop#*:}"
  [ "$(head -n 1 "$work/$signal.csv")" = "$header" ] || fail "SIG$signal: no header line"
  rows=$(($(wc -l < "$work/$signal.csv") - 1))
  [ "$rows" -ge 1 ] && [ "$rows" -lt 65536 ] || fail "SIG$signal: $rows rows"
  tail -n +2 "$work/$signal.csv" | awk -F'[.,]' -v label="SIG$signal" '
    $1 != 127 || $2 != 0 || $3 * 256 + $4 != NR - 1 || $5 != "" { print "FAIL: " label ": row " NR " is " $0; bad = 1; exit }
    END { exit bad }' || failures=$((failures + 1))
done

# A bad checked item later in the stored list is refused before the first probe (the first item
# alone would take a minute), naming the settings file, the item and its text.
mkdir -p "$work/bin"
cp "$sweep" "$work/bin/"
printf '[IpAdd]\r\nIpAddCount=2\r\nIpAdd0=1 127.0.0.0       - 127.0.255.255\r\nIpAdd1=1 127.0.x.1       - 127.0.0.5\r\nIndex=0\r\n' \
  > "$work/bin/Kestrami.dat"
timeout 20 "$work/bin/vantrel-sweep" -n -r 1000 > "$work/stored.out" 2> "$work/stored.err"
expect_error $? 2 "$work/stored.err" \
  "$work/bin/Kestrami.dat: item 2 \"127.0.x.1       - 127.0.0.5\" is not a range: 'x' is not a valid integer value" \
  "bad stored item"
[ -s "$work/stored.out" ] && fail "bad stored item: wrote to standard output"

[ $failures -eq 0 ] && echo "all passed"
exit $((failures > 0))
