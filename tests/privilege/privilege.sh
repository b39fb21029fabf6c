#!/usr/bin/env bash
# Who holds which privilege: the helper alone may be given CAP_NET_RAW; vantrel-sweep started with
# it (sudo) keeps its raw sockets but no capability; without it the sweep gets its socket from
# the helper; the window holds no capability and refuses to start with raised privileges. Runs
# inside the isolated testbed (loopback only, ping_group_range "1 0": no datagram ICMP for
# anyone), as root:
#   testbed-run.sh isolated privilege.sh vantrel-sweep vantrel-icmp-helper [vantrel]
set -uo pipefail
sweep=$(realpath "$1")
helper=$(realpath "$2")
window=${3:+$(realpath "$3")}
work=$(mktemp -d)
chmod 755 "$work"
children=()
trap 'for pid in "${children[@]}"; do kill "$pid" 2>/dev/null; done; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
user=(setpriv --reuid=4242 --regid=4343 --clear-groups --inh-caps=-all)  # an ordinary user, no capabilities
# The capability sets of a process as "CapInh=... CapPrm=... CapEff=... CapBnd=... CapAmb=...".
capabilities() { awk '/^Cap/ { printf "%s%s ", $1, $2 }' "/proc/$1/status" | sed 's/: */=/g; s/ $//'; }
no_capabilities() { [ -z "$(capabilities "$1" | tr ' ' '\n' | grep -v '=0000000000000000$')" ]; }
no_effective_or_permitted() {
  [ -z "$(capabilities "$1" | tr ' ' '\n' | grep -E '^Cap(Eff|Prm)=' | grep -v '=0000000000000000$')" ]
}
# Whether process $1 holds a packet socket (for ARP).
holds_packet_socket() {
  local inode
  for inode in $(find "/proc/$1/fd" -lname 'socket:*' -printf '%l\n' 2>/dev/null | tr -dc '0-9\n'); do
    awk -v inode="$inode" 'NR > 1 && $NF == inode { found = 1 } END { exit !found }' "/proc/$1/net/packet" && return 0
  done
  return 1
}
header='ＩＰアドレス,コンピュータ名'

# The helper cannot be told anything: arguments, or no channel to hand a socket over, and it stops.
"$helper" anything 3>&- ; [ $? -eq 2 ] || fail "helper with an argument did not refuse"
"$helper" 3>&- ; [ $? -eq 2 ] || fail "helper without its channel did not refuse"
"$helper" 3> /dev/null ; [ $? -eq 2 ] || fail "helper with a file for a channel did not refuse"

# vantrel-sweep with CAP_NET_RAW (root): once its sockets are open it holds no capability at all,
# yet keeps its packet socket for ARP, and the sweep goes on.
"$sweep" -n -r 2000 127.0.0.0/16 > "$work/root.csv" 2> "$work/root.err" &
pid=$!
children+=("$pid")
sleep 1
caps=$(capabilities $pid)
no_capabilities $pid || fail "sweep started as root still holds capabilities: $caps"
holds_packet_socket $pid || fail "sweep started as root holds no packet socket for ARP"
kill -INT $pid
wait $pid
status=$?
[ $status -eq 130 ] || fail "root sweep: exit status $status: $(cat "$work/root.err")"
[ "$(sed -n 2p "$work/root.csv")" = "127.0.0.0," ] || fail "root sweep found nothing: $(head -3 "$work/root.csv")"

# An ordinary user without capabilities: the raw socket comes from the helper beside the program.
mkdir "$work/bin"
cp "$sweep" "$helper" "$work/bin/"
chmod 755 "$work/bin"/*
own_helper="$work/bin/$(basename "$helper")"
"${user[@]}" "$work/bin/vantrel-sweep" -n 127.0.0.1-3 > "$work/plain.out" 2> "$work/plain.err"
status=$?
[ $status -eq 1 ] || fail "helper without CAP_NET_RAW: exit status $status"
[ "$(wc -l < "$work/plain.err")" -eq 1 ] || fail "helper without CAP_NET_RAW: not one line: $(cat "$work/plain.err")"
grep -qF "raw ICMP socket from $own_helper: Operation not permitted" "$work/plain.err" ||
  fail "helper without CAP_NET_RAW: the message does not name the helper: $(cat "$work/plain.err")"
grep -qF "sudo setcap cap_net_raw+ep $own_helper" "$work/plain.err" ||
  fail "helper without CAP_NET_RAW: the message does not say how to allow it: $(cat "$work/plain.err")"

setcap cap_net_raw+ep "$own_helper" || fail "setcap on the helper failed"
"${user[@]}" "$work/bin/vantrel-sweep" -n 127.0.0.1-3 > "$work/helped.csv" 2> "$work/helped.err"
status=$?
[ $status -eq 0 ] || fail "sweep through the helper: exit status $status: $(cat "$work/helped.err")"
printf '%s\n127.0.0.1,\n127.0.0.2,\n127.0.0.3,\n' "$header" | cmp -s - "$work/helped.csv" ||
  fail "sweep through the helper: wrong rows: $(cat "$work/helped.csv")"
"${user[@]}" "$work/bin/vantrel-sweep" -n -r 2000 127.0.0.0/16 > /dev/null 2>&1 &
pid=$!
children+=("$pid")
sleep 1
no_effective_or_permitted $pid || fail "sweep through the helper holds capabilities: $(capabilities $pid)"
[ -z "$(pgrep -P $pid)" ] || fail "the helper is still running: $(pgrep -a -P $pid)"
kill -INT $pid
wait $pid

if [ -n "$window" ]; then
  # The window, started by root, holds no capability once it runs.
  QT_QPA_PLATFORM=offscreen "$window" > /dev/null 2>&1 &
  pid=$!
  children+=("$pid")
  sleep 3
  if kill -0 $pid 2>/dev/null; then
    no_effective_or_permitted $pid || fail "the window started by root holds capabilities: $(capabilities $pid)"
    kill $pid
  else
    fail "the window did not stay up"
  fi
  wait $pid 2>/dev/null

  # Given a capability itself, the window refuses to start and names the helper.
  cp "$window" "$work/bin/"
  setcap cap_net_raw+ep "$work/bin/vantrel"
  QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 timeout 20 "${user[@]}" "$work/bin/vantrel" \
    > /dev/null 2> "$work/window.err"
  status=$?
  [ $status -eq 1 ] || fail "window with a file capability: exit status $status"
  grep -qF "refusing to run with raised privileges" "$work/window.err" &&
    grep -qF "sudo setcap cap_net_raw+ep $own_helper" "$work/window.err" ||
    fail "window with a file capability: no message naming the helper: $(cat "$work/window.err")"
fi

[ $failures -eq 0 ] && echo "all passed"
exit $((failures > 0))
