#!/usr/bin/env bash
# vantrel-icmp-helper as the prober service an ordinary user gets: a copy given cap_net_raw+ep,
# run as nobody inside a scanner namespace whose net.ipv4.ping_group_range ("1 0") allows no
# datagram ICMP socket.
#   (a) run directly, it passes no descriptor (every message read with room for SCM_RIGHTS);
#   (b) every malformed message (each led by a well-formed echo request to a live host) makes it
#       exit with status 2, and nothing leaves the scanner namespace (nft counters in the hosts
#       namespace see no echo request);
#   (c) vantrel-sweep through it finds exactly the live hosts, routed (r24) and on the link
#       (onlink20, where the helper also asks ARP);
#   (d) a set-user-ID root copy (the fallback where file capabilities cannot be set) serves a sweep
#       as the user who started it, with no capability and no way to gain one.
#   helper-service.sh PATH-TO-vantrel-sweep PATH-TO-vantrel-icmp-helper PATH-TO-helper-client
set -uo pipefail
sweep=$(realpath "$1")
helper=$(realpath "$2")
client=$(realpath "$3")
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=../testbed/testbed-checks.sh
source "$here/../testbed/testbed-checks.sh"
testbed_session vh
bin="$work/bin"
user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all)

# Copies for an ordinary user, the helper with the capability.
copy_with_capable_helper "$bin" "$helper" "$sweep" "$client" || { fail "no helper copy with cap_net_raw"; finish; }
own_helper="$bin/$(basename "$helper")"
own_sweep="$bin/$(basename "$sweep")"
own_client="$bin/$(basename "$client")"

in_scanner() { ip netns exec "$scanner" "$@"; }

# Echo requests that reached the hosts namespace, for its own addresses or not.
count_probes() {
  ip netns exec "$name-hosts" nft -f - << 'NFT'
table inet probes {
  counter echoes { }
  chain in {
    type filter hook prerouting priority -300;
    icmp type echo-request counter name echoes
  }
}
NFT
}
probes_seen() {
  ip netns exec "$name-hosts" nft list counter inet probes echoes | awk '$1 == "packets" { print $2 }'
}

dir=$("$testbed" up "$name" r24) || exit 1
scanner=$(cat "$dir/scanner")
live=$(head -n 1 "$dir/live")
count_probes

# (a) The start message and the answers to echoes carry no descriptor, and the helper asks
# through its own raw socket: a live host answers, a silent one does not, a multicast address
# is refused without a probe.
silent=198.18.1.1
grep -qx "$silent" "$dir/live" && silent=198.18.1.2
# The scanner's side of the link is Ethernet (a veth): the helper can ask ARP there.
printf 'icmp-error 0 arp 1\n' > "$work/start-expected"
expect_run start 0 "$work/start-expected" "" in_scanner "${user[@]}" "$own_client" "$own_helper" start
printf 'icmp-error 0 arp 1\nrefused 224.0.0.1 0\nanswered %s 0\n' "$live" > "$work/echo-expected"
expect_run echo 0 "$work/echo-expected" "" \
  in_scanner "${user[@]}" "$own_client" "$own_helper" echo 224.0.0.1 "$live" "$silent"

# (b) Malformed messages: status 2, and not one probe.
before=$(probes_seen)
[ "${before:-0}" -ge 2 ] || fail "the hosts namespace counted ${before:-0} echo requests from (a), expected 2"
printf 'icmp-error 0 arp 1\nexit 2\n' > "$work/malformed-expected"
for kind in $("$client" "$own_helper" malformed list); do
  expect_run "malformed-$kind" 0 "$work/malformed-expected" "" \
    in_scanner "${user[@]}" "$own_client" "$own_helper" malformed "$kind" "$live"
done
[ "$(probes_seen)" = "$before" ] || fail "malformed messages sent $(( $(probes_seen) - before )) echo requests"
# The helper started any other way stops at once.
expect_run argument 2 /dev/null "" in_scanner "${user[@]}" "$own_helper" anything

# (c) Sweeps of an ordinary user through the helper: routed, then on the link.
unnamed() { head -n 1 "$1/expected.csv"; tail -n +2 "$1/expected.csv" | cut -d, -f1 | sed 's/$/,/'; }
unnamed "$dir" > "$work/routed-expected.csv"
expect_run routed 0 "$work/routed-expected.csv" "" in_scanner "${user[@]}" "$own_sweep" -n "$(cat "$dir/range")"
"$testbed" down "$name"
dir=$("$testbed" up "$name" onlink20) || exit 1
scanner=$(cat "$dir/scanner")
unnamed "$dir" > "$work/onlink-expected.csv"
expect_run onlink 0 "$work/onlink-expected.csv" "" in_scanner "${user[@]}" "$own_sweep" -n "$(cat "$dir/range")"

# (d) Set-user-ID root instead of a file capability, in a folder of its own.
suid="$work/suid"
mkdir "$suid"
cp "$sweep" "$helper" "$suid/"
chown root:root "$suid"/*
chmod 755 "$suid" "$suid"/*
chmod u+s "$suid/$(basename "$helper")"
in_scanner "${user[@]}" "$suid/$(basename "$sweep")" -n -r 500 "$(cat "$dir/range")" > "$work/suid.out" 2> "$work/suid.err" &
pid=$!
# Waits for the helper that serves the sweep (at most 30 s: a busy machine may be slow to start it).
serving_helper() { pgrep -P "$pid" -f vantrel-icmp-helper || pgrep -f "^$suid/vantrel-icmp-helper"; }
for _ in $(seq 300); do serving_helper > /dev/null && break; sleep 0.1; done
helper_pid=$(serving_helper)
if [ -z "$helper_pid" ]; then
  fail "set-user-ID: no helper serves the sweep: $(cat "$work/suid.err")"
else
  nobody_id=$(id -u nobody)
  awk -v id="$nobody_id" '/^Uid:/ { exit !($2 == id && $3 == id && $4 == id && $5 == id) }' "/proc/$helper_pid/status" ||
    fail "set-user-ID: the helper did not become nobody for good: $(grep '^Uid:' "/proc/$helper_pid/status")"
  awk '/^Cap(Eff|Prm|Inh|Amb):/ && $2 != "0000000000000000" { bad = 1 } END { exit bad }' "/proc/$helper_pid/status" ||
    fail "set-user-ID: the helper holds capabilities: $(grep '^Cap' "/proc/$helper_pid/status" | tr '\n' ' ')"
  grep -q '^NoNewPrivs:[[:space:]]*1' "/proc/$helper_pid/status" || fail "set-user-ID: the helper may gain privileges"
fi
wait "$pid"
expect_result suid 0 $? "$work/onlink-expected.csv" ""

finish
