#!/usr/bin/env bash
# Who holds which privilege: the helper alone may be given CAP_NET_RAW; vantrel-sweep started with
# it (sudo) keeps its raw sockets but no capability; without it the sweep probes through the
# helper, which holds no capability once it serves and never passes its sockets on; the window
# holds no capability and refuses to start with raised privileges. Runs
# inside the isolated testbed (loopback only, ping_group_range "1 0": no datagram ICMP for
# anyone), as root:
#   testbed-run.sh isolated privilege.sh vantrel-sweep vantrel-icmp-helper [vantrel]
set -uo pipefail
sweep=$(realpath "$1")
helper=$(realpath "$2")
window=${3:+$(realpath "$3")}
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=../testbed/testbed-checks.sh
source "$here/../testbed/testbed-checks.sh"
require_root
work=$(mktemp -d)
chmod 755 "$work"
children=()
trap 'for pid in "${children[@]}"; do kill "$pid" 2>/dev/null; done; rm -rf "$work"' EXIT
user=(setpriv --reuid=4242 --regid=4343 --clear-groups --inh-caps=-all)  # an ordinary user, no capabilities
# The capability sets of a process as "CapInh=... CapPrm=... CapEff=... CapBnd=... CapAmb=...".
capabilities() { awk '/^Cap/ { printf "%s%s ", $1, $2 }' "/proc/$1/status" | sed 's/: */=/g; s/ $//'; }
no_capabilities() { [ -z "$(capabilities "$1" | tr ' ' '\n' | grep -v '=0000000000000000$')" ]; }
no_effective_or_permitted() {
  [ -z "$(capabilities "$1" | tr ' ' '\n' | grep -E '^Cap(Eff|Prm)=' | grep -v '=0000000000000000$')" ]
}
# Whether process $1 holds a packet socket (for ARP), or a raw socket.
holds_socket_listed_in() {  # pid file column-of-inode (0: the last)
  local inode
  for inode in $(find "/proc/$1/fd" -lname 'socket:*' -printf '%l\n' 2>/dev/null | tr -dc '0-9\n'); do
    awk -v inode="$inode" -v column="$3" 'NR > 1 && $(column ? column : NF) == inode { found = 1 } END { exit !found }' \
      "/proc/$1/net/$2" && return 0
  done
  return 1
}
holds_packet_socket() { holds_socket_listed_in "$1" packet 0; }
holds_raw_socket() { holds_socket_listed_in "$1" raw 10; }
header='ＩＰアドレス,コンピュータ名'

# The rows of a sweep of 127.0.0.0/16 stopped after $1 rows: every address answers, so they are
# 127.0.0.0, 127.0.0.1, ... without a gap.
first_loopback_rows() {
  printf '%s\n' "$header"
  awk -v rows="$1" 'BEGIN { for (i = 0; i < rows; i++) printf "127.0.%d.%d,\n", int(i / 256), i % 256 }'
}
# Waits until a command succeeds, at most 30 s: a busy machine may take a while to start a sweep.
wait_until() {
  for _ in $(seq 300); do "$@" && return; sleep 0.1; done
}
# Checks a sweep of 127.0.0.0/16 that SIGINT stopped: status 130, no error, the first rows.
expect_interrupted_loopback_sweep() {  # name status
  local rows
  rows=$(($(wc -l < "$work/$1.out") - 1))
  [ "$rows" -ge 1 ] || fail "$1: found nothing"
  first_loopback_rows "$rows" > "$work/$1-expected.csv"
  expect_result "$1" 130 "$2" "$work/$1-expected.csv" ""
}

# The helper cannot be started any other way: with arguments, or without its channel (a socket
# pair), it stops at once without a word.
expect_run helper_with_argument 2 /dev/null "" "$helper" anything 3>&-
expect_run helper_without_channel 2 /dev/null "" "$helper" 3>&-
expect_run helper_with_file_channel 2 /dev/null "" "$helper" 3> /dev/null

# vantrel-sweep with CAP_NET_RAW (root): once its sockets are open it holds no capability at all,
# yet keeps its packet socket for ARP, and the sweep goes on.
"$sweep" -n -r 2000 127.0.0.0/16 > "$work/root_sweep.out" 2> "$work/root_sweep.err" &
pid=$!
children+=("$pid")
wait_until eval "holds_packet_socket $pid && no_capabilities $pid"
caps=$(capabilities $pid)
no_capabilities $pid || fail "sweep started as root still holds capabilities: $caps"
holds_packet_socket $pid || fail "sweep started as root holds no packet socket for ARP"
kill -INT $pid
wait $pid
expect_interrupted_loopback_sweep root_sweep $?

# An ordinary user without capabilities: the helper beside the program probes for it.
mkdir "$work/bin"
cp "$sweep" "$helper" "$work/bin/"
chmod 755 "$work/bin"/*
own_helper="$work/bin/$(basename "$helper")"
expect_run helper_without_capability 1 /dev/null "$(no_ping_message "$own_helper")" \
  "${user[@]}" "$work/bin/vantrel-sweep" -n 127.0.0.1-3

setcap cap_net_raw+ep "$own_helper" || fail "setcap on the helper failed"
printf '%s\n127.0.0.1,\n127.0.0.2,\n127.0.0.3,\n' "$header" > "$work/helped-expected.csv"
expect_run through_helper 0 "$work/helped-expected.csv" "" "${user[@]}" "$work/bin/vantrel-sweep" -n 127.0.0.1-3
"${user[@]}" "$work/bin/vantrel-sweep" -n -r 2000 127.0.0.0/16 > "$work/helper_sweep.out" 2> "$work/helper_sweep.err" &
pid=$!
children+=("$pid")
sleep 1
wait_until eval "pgrep -P $pid > /dev/null && holds_raw_socket \$(pgrep -P $pid)"
no_effective_or_permitted $pid || fail "sweep through the helper holds capabilities: $(capabilities $pid)"
holds_raw_socket $pid && fail "sweep through the helper holds a raw socket"
helper_pid=$(pgrep -P $pid)
if [ -n "$helper_pid" ]; then
  no_effective_or_permitted "$helper_pid" || fail "the serving helper holds capabilities: $(capabilities "$helper_pid")"
  holds_raw_socket "$helper_pid" || fail "the serving helper holds no raw socket"
  grep -q '^NoNewPrivs:[[:space:]]*1' "/proc/$helper_pid/status" || fail "the serving helper may gain privileges"
else
  fail "no helper serves the sweep"
fi
kill -INT $pid
wait $pid
expect_interrupted_loopback_sweep helper_sweep $?

if [ -n "$window" ]; then
  # The window, started by root, holds no capability once it runs; SIGTERM closes it as 終了 does
  # (status 0), which stores its list beside it: a copy runs in a folder of its own, so the
  # build's folder gets none. Its runtime folder is given, so that Qt has nothing to say.
  mkdir -m 700 "$work/runtime"
  mkdir "$work/root-window"
  cp "$window" "$work/root-window/vantrel"
  QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime" "$work/root-window/vantrel" \
    > "$work/window_as_root.out" 2> "$work/window_as_root.err" &
  pid=$!
  children+=("$pid")
  # Up once it catches SIGTERM (SigCgt, bit 15): its session-end handler is in place, which comes
  # after it has given up its capabilities.
  catches_sigterm() {
    local mask
    mask=$(awk '/^SigCgt:/ { print $2 }' "/proc/$1/status" 2>/dev/null)
    [ -n "$mask" ] && (( (16#$mask >> 14) & 1 ))
  }
  wait_until catches_sigterm $pid
  if kill -0 $pid 2>/dev/null && catches_sigterm $pid; then
    no_effective_or_permitted $pid || fail "the window started by root holds capabilities: $(capabilities $pid)"
    kill $pid
  else
    fail "the window did not stay up"
  fi
  wait $pid
  expect_result window_as_root 0 $? /dev/null ""
  [ -f "$work/root-window/Kestrami.dat" ] || fail "the window closed by SIGTERM stored no list"

  # Given raised privileges itself (a file capability, or set-user-ID root), the window gives them
  # up for good before anything else, says so on standard error and in its error box, and ends
  # with status 1 once the box is closed. It runs on a virtual X server, so that the box can be
  # found, and closed as a person would close it; while it is shown, the process holds nothing
  # but the user's own ids.
  exec 3> "$work/display"
  Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
  children+=($!)
  exec 3>&-
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  display=":$(cat "$work/display")"
  mkdir -m 700 "$work/user-runtime" "$work/user-home"
  chown 4242:4343 "$work/user-runtime" "$work/user-home"
  cp "$window" "$work/bin/vantrel"
  refusal_line="vantrel: refusing to run with raised privileges (set-user-ID, set-group-ID or file capabilities): the window loads plugins its user's environment chooses. They have been given up. Remove them from the program (sudo setcap -r $work/bin/vantrel, or sudo chmod u-s,g-s $work/bin/vantrel); ping comes from $own_helper alone."
  user_ids=$'Uid:\t4242\t4242\t4242\t4242\nGid:\t4343\t4343\t4343\t4343\nCapPrm:\t0000000000000000\nCapEff:\t0000000000000000'
  window_refusal() {  # name, how the program is given privileges: capability | setuid-root
    local name=$1 box ids
    setcap -r "$work/bin/vantrel" 2> /dev/null
    chown root:root "$work/bin/vantrel"
    chmod 755 "$work/bin/vantrel"
    case "$2" in
      capability) setcap cap_net_raw+ep "$work/bin/vantrel" || fail "$name: setcap on the window failed" ;;
      setuid-root) chmod 4755 "$work/bin/vantrel" ;;
    esac
    # No session bus: libdbus's attempt to start one leaves an allocation behind, which the leak
    # checker reports, since a process started with a file capability cannot read its
    # ASAN_OPTIONS (its /proc/self/environ is root's).
    "${user[@]}" env -i PATH=/usr/bin:/bin LANG=C.UTF-8 DISPLAY="$display" HOME="$work/user-home" \
      XDG_RUNTIME_DIR="$work/user-runtime" DBUS_SESSION_BUS_ADDRESS=disabled: ASAN_OPTIONS=detect_leaks=0 \
      "$work/bin/vantrel" > "$work/$name.out" 2> "$work/$name.err" &
    pid=$!
    children+=("$pid")
    box=$(DISPLAY="$display" timeout 30 xdotool search --sync --onlyvisible --limit 1 --pid "$pid")
    if [ -z "$box" ]; then
      fail "$name: no window appeared: $(cat "$work/$name.err")"
      kill "$pid"
    else
      [ "$(DISPLAY="$display" xdotool getwindowname "$box")" = エラー ] ||
        fail "$name: the window shown is \"$(DISPLAY="$display" xdotool getwindowname "$box")\", not the error box"
      ids=$(grep -E '^(Uid|Gid|CapPrm|CapEff):' "/proc/$pid/status")
      [ "$ids" = "$user_ids" ] || fail "$name: while its box is shown the window holds:$(printf '\n%s' "$ids")"
      DISPLAY="$display" xdotool windowfocus --sync "$box" key Return || fail "$name: xdotool could not close the box"
    fi
    # A key pressed while the box is still being mapped can be lost on a busy machine: press it
    # again each second while the program runs.
    for i in $(seq 100); do
      kill -0 "$pid" 2> /dev/null || break
      sleep 0.1
      [ -n "$box" ] && [ $((i % 10)) -eq 0 ] &&
        DISPLAY="$display" timeout 5 xdotool windowfocus --sync "$box" key Return 2> /dev/null
    done
    kill "$pid" 2> /dev/null
    wait "$pid"
    expect_result "$name" 1 $? /dev/null "$refusal_line"
  }
  window_refusal window_with_capability capability
  window_refusal window_set_user_id_root setuid-root
fi

finish
