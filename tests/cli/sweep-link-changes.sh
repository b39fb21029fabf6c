#!/usr/bin/env bash
# The link changes under a sweep, on both paths that send their own Ethernet frames: vantrel-sweep
# as root (its own packet socket), and as nobody through a helper copy given cap_net_raw+ep. The
# edge testbed's /22 is swept as two items: 198.18.60.0/24 first (its hosts are listed before
# anything happens), then the rest of the /22 (198.18.61.0 on), whose first ARP request, seen on
# the hosts' side, sets the change off:
#   blip          the scanner's link goes down for a second and comes back: every host is found
#                 (the time-out, 3 s, is longer than the blip);
#   down          the link goes down for good: the sweep ends with the first item's hosts and one
#                 line on standard error, status 1;
#   address gone  our address is removed from the link: the same, and a packet capture on the
#                 hosts' side shows no frame from that address after its removal.
#   sweep-link-changes.sh PATH-TO-vantrel-sweep PATH-TO-vantrel-icmp-helper
# Needs root (skipped with status 77 otherwise); removes its testbed on every way out.
set -uo pipefail
sweep=$(realpath "$1")
helper=$(realpath "$2")
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=../testbed/testbed-checks.sh
source "$here/../testbed/testbed-checks.sh"
testbed_session vl
command -v tcpdump > /dev/null || { echo "FAIL: needs tcpdump (scripts/install-deps.sh installs it)"; exit 1; }
bin="$work/bin"
capture_pid=""
before_testbed_down() { [ -z "$capture_pid" ] || { kill "$capture_pid" 2>/dev/null; }; }
user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all)

copy_with_capable_helper "$bin" "$helper" "$sweep" || { fail "no helper copy with cap_net_raw"; finish; }
own_sweep="$bin/$(basename "$sweep")"
header='ＩＰアドレス,コンピュータ名'

stop_capture() {
  [ -n "$capture_pid" ] || return 0
  kill -INT "$capture_pid" 2>/dev/null
  wait "$capture_pid" 2>/dev/null
  capture_pid=""
}

# A fresh testbed for each run, with a counter of the ARP requests for 198.18.61.0 reaching the
# hosts, and a capture of everything the hosts' side receives.
dir=""
fresh_testbed() {
  stop_capture
  [ -n "$dir" ] && "$testbed" down "$name"
  dir=$("$testbed" up "$name" edge) || exit 1
  scanner=$(cat "$dir/scanner")
  scanner_link=$(cat "$dir/scanner-link")
  hosts_link=$(ip -n "$name-hosts" -o link show type veth | awk -F': ' '{ sub(/@.*/, "", $2); print $2 }')
  ip netns exec "$name-hosts" nft -f - << 'NFT' || fail "nft counter for the trigger"
table arp trigger {
  counter second_item { }
  chain in {
    type filter hook input priority 0;
    arp operation request arp daddr ip 198.18.61.0 counter name second_item
  }
}
NFT
  ip netns exec "$name-hosts" tcpdump -i "$hosts_link" -n -U -w "$work/capture.pcap" 2> "$work/capture.log" &
  capture_pid=$!
  # tcpdump says so on standard error once it listens.
  for _ in $(seq 100); do grep -q 'listening on' "$work/capture.log" && break; sleep 0.05; done
}
second_item_started() {
  ip netns exec "$name-hosts" nft list counter arp trigger second_item | awk '$1 == "packets" { exit !($2 > 0) }'
}

# Runs one sweep of the two items in the background, does `change` once the second item has
# begun, and checks the run whole.
run_with_change() {  # run-name status expected-stdout expected-stderr change timeout-ms command...
  local run=$1 status=$2 expected=$3 stderr=$4 change=$5 timeout=$6
  shift 6
  fresh_testbed
  ip netns exec "$scanner" "$@" -n -t "$timeout" -r 300 198.18.60.0/24 198.18.61.0-198.18.63.255 \
    > "$work/$run.out" 2> "$work/$run.err" &
  local pid=$!
  local waited=0
  until second_item_started; do
    sleep 0.02
    waited=$((waited + 1))
    if [ "$waited" -ge 1500 ] || ! kill -0 "$pid" 2>/dev/null; then
      fail "$run: the second item never began"
      break
    fi
  done
  "$change"
  # A sweep that does not end within 60 s is stopped (and fails).
  local ended=0
  for _ in $(seq 600); do kill -0 "$pid" 2>/dev/null || { ended=1; break; }; sleep 0.1; done
  [ "$ended" -eq 1 ] || { fail "$run: the sweep did not end within 60 s"; kill -INT "$pid"; }
  wait "$pid"
  expect_result "$run" "$status" $? "$expected" "$(eval "echo \"$stderr\"")"
  stop_capture
}

blip() { ip -n "$scanner" link set "$scanner_link" down; sleep 1; ip -n "$scanner" link set "$scanner_link" up; }
down() { ip -n "$scanner" link set "$scanner_link" down; }
removed_at=""
remove_address() {
  ip -n "$scanner" addr del 198.18.60.1/22 dev "$scanner_link"
  removed_at=$(date +%s.%N)
}
# Frames the hosts' side received from 198.18.60.1 (ARP sender or IP source) after `removed_at`.
frames_after_removal() {
  tcpdump -r "$work/capture.pcap" -n -tt 'arp[14:4] = 0xc6123c01 or ip src 198.18.60.1' 2> /dev/null |
    awk -v at="$removed_at" '$1 > at'
}

for path in root helper; do
  command=("$sweep")
  [ "$path" = helper ] && command=("${user[@]}" "$own_sweep")
  fresh_testbed
  { printf '%s\n' "$header"; sed 's/$/,/' "$dir/live"; } > "$work/all.csv"
  { printf '%s\n' "$header"; grep '^198\.18\.60\.' "$dir/live" | sed 's/$/,/'; } > "$work/first-item.csv"

  run_with_change "$path-blip" 0 "$work/all.csv" "" blip 3000 "${command[@]}"
  # shellcheck disable=SC2016 # expanded in run_with_change, once the testbed's link has its name
  run_with_change "$path-down" 1 "$work/first-item.csv" \
    'vantrel-sweep: the link $scanner_link went down during the sweep and did not come back within the time-out' \
    down 1000 "${command[@]}"
  # shellcheck disable=SC2016
  run_with_change "$path-address-gone" 1 "$work/first-item.csv" \
    'vantrel-sweep: our address 198.18.60.1 was removed from $scanner_link during the sweep' \
    remove_address 1000 "${command[@]}"
  late=$(frames_after_removal)
  [ -z "$late" ] || fail "$path-address-gone: frames from the removed address after its removal at $removed_at: $(echo "$late" | head -n 3)"
  # The capture is seen to work: it holds the ARP requests from before the removal.
  [ "$(tcpdump -r "$work/capture.pcap" -n 'arp[14:4] = 0xc6123c01' 2> /dev/null | wc -l)" -gt 0 ] ||
    fail "$path-address-gone: the capture holds no ARP request from 198.18.60.1 at all"
done

finish
