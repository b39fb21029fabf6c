#!/usr/bin/env bash
# A sweep of an on-link /20 with more live hosts (2,500) than the kernel's neighbour table holds
# (onlink20many), on both paths that send echoes as Ethernet frames straight to the MACs that
# answered ARP: vantrel-sweep as root (its own packet socket), and as nobody through a copy of
# vantrel-icmp-helper given cap_net_raw+ep. Each must list exactly the live set. Meanwhile a
# neighbour the scanner namespace knew before keeps its entry, and a ping to it every 0.2 s
# loses no reply: the sweep neither adds neighbour entries nor pushes any out.
#   onlink-many.sh PATH-TO-vantrel-sweep PATH-TO-vantrel-icmp-helper
# The neighbour table is shared by every namespace: ctest runs this alone (label "exclusive").
set -uo pipefail
sweep=$(realpath "$1")
helper=$(realpath "$2")
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=../testbed/testbed-checks.sh
source "$here/../testbed/testbed-checks.sh"
testbed_session vm
ping_pid=""
bin="$work/bin"
before_testbed_down() { [ -z "$ping_pid" ] || { kill "$ping_pid" 2>/dev/null; }; }
user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all)

# Copies for an ordinary user, the helper with the capability.
copy_with_capable_helper "$bin" "$helper" "$sweep" || { fail "no helper copy with cap_net_raw"; finish; }
own_sweep="$bin/$(basename "$sweep")"

dir=$("$testbed" up "$name" onlink20many) || exit 1
scanner=$(cat "$dir/scanner")
in_scanner() { ip netns exec "$scanner" "$@"; }
{ head -n 1 "$dir/expected.csv"; tail -n +2 "$dir/expected.csv" | cut -d, -f1 | sed 's/$/,/'; } > "$work/expected.csv"
# A live host other than the scanner's own address.
known=$(grep -vx 198.18.16.1 "$dir/live" | sed -n 100p)
neighbours() { in_scanner ip neigh show | awk '{ print $1 }' | sort; }
# The hosts side knows the scanner's MAC for good, so that it never asks ARP itself (its asking
# would add entries on the scanner's side that are none of the sweep's doing).
scanner_dev=$(in_scanner ip -o -4 addr show | awk '$4 == "198.18.16.1/20" { print $2 }')
scanner_mac=$(in_scanner cat "/sys/class/net/$scanner_dev/address")
hosts_dev=$(ip -n "$name-hosts" -o link show type veth | awk -F': ' '{ sub(/@.*/, "", $2); print $2 }')
ip -n "$name-hosts" neigh replace 198.18.16.1 lladdr "$scanner_mac" dev "$hosts_dev" nud permanent ||
  fail "cannot give the hosts side the scanner's MAC"

# One sweep with a ping to `known` every 0.2 s running through it; every request must get its
# reply (-O shows the late ones in the log).
sweep_beside_ping() {
  local run=$1
  shift
  in_scanner ping -c 1 -W 2 "$known" > /dev/null || fail "$run: $known does not answer a ping before the sweep"
  neighbours > "$work/$run.before"
  grep -qx "$known" "$work/$run.before" || fail "$run: the scanner did not learn $known's MAC from the ping"
  # Started straight from here (no subshell between), so that its pid is ping's own: ip netns
  # exec becomes ping.
  ip netns exec "$scanner" ping -O -n -i 0.2 "$known" > "$work/$run.ping" 2>&1 &
  ping_pid=$!
  sleep 0.5
  expect_run "$run" 0 "$work/expected.csv" "" in_scanner "$@" -n "$(cat "$dir/range")"
  sleep 0.5
  neighbours > "$work/$run.after"
  kill -INT "$ping_pid"
  wait "$ping_pid"
  ping_pid=""
  # Stopped, ping may still wait for the reply to its last request: that one is not lost.
  local sent received
  sent=$(awk '/packets transmitted/ { print $1 }' "$work/$run.ping")
  received=$(awk '/packets transmitted/ { print $4 }' "$work/$run.ping")
  # A reply that comes late on a loaded machine (ping -O says "no answer yet" when it has not come
  # by the next request) is not lost; one that never comes is.
  if [ -z "$sent" ] || [ -z "$received" ] || [ "$received" -lt $((sent - 1)) ] || [ "$sent" -lt 3 ]; then
    fail "$run: the ping to $known lost replies during the sweep: $(grep -E 'no answer yet|transmitted' "$work/$run.ping" | head -n 5)"
  fi
  grep -qx "$known" "$work/$run.after" || fail "$run: the sweep pushed $known out of the neighbour table"
  cmp -s "$work/$run.before" "$work/$run.after" ||
    fail "$run: the neighbour table had $(wc -l < "$work/$run.before") entries before the sweep and $(wc -l < "$work/$run.after") after"
  echo "$run: ping $received of $sent replies; neighbour entries $(wc -l < "$work/$run.before") before, $(wc -l < "$work/$run.after") after"
}

sweep_beside_ping root "$sweep"
sweep_beside_ping helper "${user[@]}" "$own_sweep"

finish
