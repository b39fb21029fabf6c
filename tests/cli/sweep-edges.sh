#!/usr/bin/env bash
# Every sweep ends, on each of the three paths, in a scanner namespace without a default route
# (the edge testbed: 198.18.60.0/22 on the link, nothing else routed):
#   root       vantrel-sweep as root: its own raw ICMP and packet sockets
#   datagram   an ordinary user with datagram ICMP allowed in the namespace, beside a helper copy
#              that holds no capability (so the helper cannot start)
#   helper     an ordinary user through a helper copy given cap_net_raw+ep (no datagram ICMP)
# and the window on the two paths a window has (it holds no capability). Cases:
#   - an unroutable range with a one-minute time-out is refused at once, and says so;
#   - a range that ends on its subnet's broadcast address, with nothing answering in it;
#   - an unroutable range, then a live address (options after the ranges).
#   sweep-edges.sh PATH-TO-vantrel-sweep PATH-TO-vantrel-icmp-helper [PATH-TO-ui_WindowEdgesTest]
# (a build without the window gives no window test). Needs root (skipped with status 77
# otherwise); removes its testbed on every way out.
set -uo pipefail
sweep=$(realpath "$1")
helper=$(realpath "$2")
window_test=${3:+$(realpath "$3")}
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=../testbed/testbed-checks.sh
source "$here/../testbed/testbed-checks.sh"
testbed_session vg
capable="$work/capable"
plain="$work/plain"
user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all)

programs=("$sweep")
[ -n "$window_test" ] && programs+=("$window_test")
copy_with_capable_helper "$capable" "$helper" "${programs[@]}" || { fail "no helper copy with cap_net_raw"; finish; }
mkdir -p "$plain"
cp "$helper" "${programs[@]}" "$plain/"
chmod 755 "$plain" "$plain"/*

dir=$("$testbed" up "$name" edge) || exit 1
scanner=$(cat "$dir/scanner")
header='ＩＰアドレス,コンピュータ名'
printf '%s\n' "$header" > "$work/header.csv"
printf '%s\n198.18.60.7,\n' "$header" > "$work/live-host.csv"
unroutable_line="vantrel-sweep: 198.19.9.0/24: network unreachable"

# Each path runs the same cases. A sweep that waits for its time-out, or for ever, is stopped by
# `timeout` after 30 s (status 124): the one-minute time-out must never be waited for.
run_cases() {  # path, then the command that starts vantrel-sweep on that path
  local path=$1
  shift
  expect_run "$path-unroutable" 0 "$work/header.csv" "$unroutable_line" \
    timeout 30 ip netns exec "$scanner" "$@" -n -t 60000 198.19.9.0/24
  expect_run "$path-unroutable-no-retries" 0 "$work/header.csv" "$unroutable_line" \
    timeout 30 ip netns exec "$scanner" "$@" -n -R 0 -t 60000 198.19.9.0/24
  expect_run "$path-broadcast-end" 0 "$work/header.csv" "" \
    timeout 30 ip netns exec "$scanner" "$@" -n 198.18.63.250-255
  expect_run "$path-unroutable-then-live" 0 "$work/live-host.csv" "$unroutable_line" \
    timeout 30 ip netns exec "$scanner" "$@" 198.19.9.0/24 198.18.60.7 -n
}

# The window, given the same ranges, comes back to its idle caption with the live host listed.
run_window() {  # path, then the command that starts the window test on that path
  local path=$1
  shift
  [ -n "$window_test" ] || return 0
  expect_run "$path-window" 0 - "" timeout 60 ip netns exec "$scanner" env QT_QPA_PLATFORM=offscreen \
    XDG_RUNTIME_DIR="$work/runtime-$path" "$@" -silent
  grep -q '^Totals: .* 0 failed' "$work/$path-window.out" ||
    fail "$path-window: $(grep -E '^(FAIL|   Loc|Totals)' "$work/$path-window.out" | head -n 5)"
}

run_cases root "$sweep"

ip netns exec "$scanner" sysctl -qw net.ipv4.ping_group_range="0 2147483647" || fail "cannot allow datagram ICMP"
run_cases datagram "${user[@]}" "$plain/vantrel-sweep"
mkdir -m 700 "$work/runtime-datagram" && chown nobody "$work/runtime-datagram"
run_window datagram "${user[@]}" "$plain/$(basename "${window_test:-none}")"

ip netns exec "$scanner" sysctl -qw net.ipv4.ping_group_range="1 0" || fail "cannot close datagram ICMP"
run_cases helper "${user[@]}" "$capable/vantrel-sweep"
mkdir -m 700 "$work/runtime-helper" && chown nobody "$work/runtime-helper"
run_window helper "${user[@]}" "$capable/$(basename "${window_test:-none}")"

finish
