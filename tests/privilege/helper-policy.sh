#!/usr/bin/env bash
# vantrel-icmp-helper against the machine's policy and a hostile link, as an ordinary user
# (nobody) through a cap_net_raw copy of the helper, on namespace testbeds:
#   (a) prohibit and blackhole routes for two live hosts and a rule refusing a third to nobody keep
#       the sweep from exactly those hosts, as they keep nobody's ping;
#   (b) with frames turned off in the administrator's settings file, an nftables output rule that
#       drops nobody's packets keeps the sweep from every host, as it keeps ping; with frames on,
#       a rule on the interface's egress hook does, and the sweep still ends within seconds;
#   (c) a host that answers every ARP request a second time, 2 ms later, with a MAC no host has,
#       and one that does so with the broadcast MAC: every live host is still found (through the
#       helper, and by root's own packet socket), no echo goes out in a broadcast frame, and
#       standard error says what was not believed;
#   (d) two helpers asked to echo one address as fast as they take requests send it at most
#       2 x 21 echoes (21 each, the attempts of one address, in 5 s);
#   (e) a routed /22 whose every address answers 50 times: every address found.
#   helper-policy.sh SWEEP HELPER HELPER-CLIENT ARP-FORGER SETTINGS-FILE
# SETTINGS-FILE: where the helper reads its settings (the build's sysconfdir); the test puts its
# own there, in a mount namespace of the sweep's own. Needs root (skipped with status 77).
set -uo pipefail
sweep=$(realpath "$1")
helper=$(realpath "$2")
client=$(realpath "$3")
forger=$(realpath "$4")
settings_file=$5
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=../testbed/testbed-checks.sh
source "$here/../testbed/testbed-checks.sh"
testbed_session vp
bin="$work/bin"
forger_pid=""
before_testbed_down() { [ -z "$forger_pid" ] || { kill "$forger_pid" 2>/dev/null && wait "$forger_pid" 2>/dev/null; }; }
user=(setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all)

copy_with_capable_helper "$bin" "$helper" "$sweep" "$client" || { fail "no helper copy with cap_net_raw"; finish; }
own_helper="$bin/$(basename "$helper")"
own_sweep="$bin/$(basename "$sweep")"
own_client="$bin/$(basename "$client")"

in_scanner() { ip netns exec "$scanner" "$@"; }
# The sweep as nobody, with the helper's settings file saying $1 ("": no file).
with_settings() {  # text, command...
  local text=$1
  shift
  in_scanner "$here/../../scripts/with-helper-settings.sh" "$settings_file" "$text" "${user[@]}" "$@"
}
live_rows() { printf 'ＩＰアドレス,コンピュータ名\n'; grep -vxF -f <(printf '%s\n' "$@") "$dir/live" | sed 's/$/,/'; }
ping_answers() { in_scanner "${user[@]}" ping -n -c 1 -W 1 "$1" > /dev/null 2>&1; }

dir=$("$testbed" up "$name" onlink20) || exit 1
scanner=$(cat "$dir/scanner")
hosts_link=$(ip -n "$name-hosts" -o link show type veth | awk -F': ' '{ sub(/@.*/, "", $2); print $2 }')
mapfile -t live < <(grep -vx 198.18.16.1 "$dir/live")
range=$(cat "$dir/range")

# (a) Two routes and a rule of the machine's policy.
prohibited=${live[0]} blackholed=${live[1]} ruled=${live[2]} free=${live[3]}
in_scanner ip route add prohibit "$prohibited/32"
in_scanner ip route add blackhole "$blackholed/32"
in_scanner ip rule add to "$ruled/32" uidrange 65534-65534 prohibit
for host in "$prohibited" "$blackholed" "$ruled"; do
  ping_answers "$host" && fail "policy: nobody's ping reached $host, which the policy refuses"
done
ping_answers "$free" || fail "policy: nobody's ping did not reach $free"
live_rows "$prohibited" "$blackholed" "$ruled" > "$work/policy-expected.csv"
expect_run policy 0 "$work/policy-expected.csv" "" with_settings "" "$own_sweep" -n "$range"
in_scanner ip route del prohibit "$prohibited/32"
in_scanner ip route del blackhole "$blackholed/32"
in_scanner ip rule del to "$ruled/32" uidrange 65534-65534 prohibit

# (b) Frames off: the output hook sees every echo, and drops nobody's.
in_scanner nft -f - << 'NFT' || fail "nft: cannot add the output rule"
table inet vantrel_policy {
  chain output {
    type filter hook output priority 0;
    meta skuid 65534 icmp type echo-request drop
  }
}
NFT
ping_answers "$free" && fail "output rule: nobody's ping reached $free"
printf 'ＩＰアドレス,コンピュータ名\n' > "$work/none-expected.csv"
expect_run frames-off 0 "$work/none-expected.csv" "" with_settings "frames = off" "$own_sweep" -n "$range"
in_scanner nft delete table inet vantrel_policy

# (b2) Frames on: an nftables chain on the interface's egress hook sees the frames too, and drops
# nobody's. The kernel then pushes back every send for good (ENOBUFS): the sweep still ends soon,
# with only our own address, which answers without the link.
in_scanner nft -f - << NFT || fail "nft: cannot add the egress rule"
table netdev vantrel_egress {
  chain egress {
    type filter hook egress device "$(cat "$dir/scanner-link")" priority 0;
    meta skuid 65534 drop
  }
}
NFT
printf 'ＩＰアドレス,コンピュータ名\n198.18.16.1,\n' > "$work/own-expected.csv"
expect_run egress-rule 0 "$work/own-expected.csv" "" with_settings "" timeout 60 "$own_sweep" -n "$range"
in_scanner nft delete table netdev vantrel_egress

# (c) A host that answers every ARP request again, 2 ms later: with a MAC no host of the link has,
# then with the broadcast MAC.
forged_arp() {  # label, MAC, the line on standard error
  local label=$1 mac=$2 said=$3
  rm -f "$work/ready"
  ip netns exec "$name-hosts" "$forger" "$hosts_link" 198.18.16.1 "$mac" 2 "$work/ready" > "$work/forger-$label.out" 2>&1 &
  forger_pid=$!
  for _ in $(seq 50); do [ -e "$work/ready" ] && break; sleep 0.1; done
  [ -e "$work/ready" ] || fail "$label: the forger did not start: $(cat "$work/forger-$label.out")"
  # Echo requests that reach the hosts in broadcast frames: none may.
  ip netns exec "$name-hosts" nft -f - << NFT || fail "$label: nft: cannot count broadcast echoes"
table netdev vantrel_broadcast {
  counter echoes { }
  chain in {
    type filter hook ingress device "$hosts_link" priority 0;
    ether daddr ff:ff:ff:ff:ff:ff icmp type echo-request counter name echoes
  }
}
NFT
  live_rows > "$work/$label-expected.csv"
  expect_run "$label" 0 "$work/$label-expected.csv" "vantrel-sweep: $range: ARP: $said" \
    with_settings "" "$own_sweep" -n "$range"
  # The same rule where the sweep holds its own packet socket (root).
  expect_run "$label-root" 0 "$work/$label-expected.csv" "vantrel-sweep: $range: ARP: $said" \
    in_scanner "$sweep" -n "$range"
  broadcast=$(ip netns exec "$name-hosts" nft list counter netdev vantrel_broadcast echoes | awk '$1 == "packets" { print $2 }')
  [ "${broadcast:-x}" = 0 ] || fail "$label: ${broadcast:-?} echo requests went out in broadcast frames"
  ip netns exec "$name-hosts" nft delete table netdev vantrel_broadcast
  kill "$forger_pid"
  wait "$forger_pid"
  forger_pid=""
  grep -q '^forged [1-9]' "$work/forger-$label.out" || fail "$label: the forger forged nothing: $(cat "$work/forger-$label.out")"
}
# Every live host's real answer came first; the forger answered the 4,094 addresses asked (every
# address of the /20 but ours and its broadcast), the silent ones first.
forged_arp late-forger 02:00:5e:00:66:66 \
  "${#live[@]} addresses answered a second time with another MAC; the first answers were kept"
forged_arp broadcast-forger ff:ff:ff:ff:ff:ff \
  "4094 addresses answered with a broadcast, multicast, zero or our own MAC; those answers were ignored"

# (d) Two helpers of one user, each asked for echoes to one host as fast as it takes them.
in_scanner nft -f - << NFT || fail "nft: cannot count echoes"
table inet vantrel_count {
  counter echoes { }
  chain output {
    type filter hook output priority 0;
    ip daddr $free icmp type echo-request counter name echoes
  }
}
NFT
in_scanner "${user[@]}" "$own_client" "$own_helper" flood "$free" 3 > "$work/flood-1.out" 2>&1 &
first=$!
in_scanner "${user[@]}" "$own_client" "$own_helper" flood "$free" 3 > "$work/flood-2.out" 2>&1
wait "$first" || fail "flood: the first client failed: $(cat "$work/flood-1.out")"
sent=$(in_scanner nft list counter inet vantrel_count echoes | awk '$1 == "packets" { print $2 }')
[ "${sent:-0}" -ge 2 ] && [ "${sent:-0}" -le 42 ] ||
  fail "flood: two helpers sent $sent echoes to $free in 3 s, expected 2 to 42: $(cat "$work"/flood-*.out)"
"$testbed" down "$name"

# (e) Every address of a /22 answers 50 times.
dir=$("$testbed" up "$name" all22) || exit 1
scanner=$(cat "$dir/scanner")
"$testbed" duplicate "$name" 50
live_rows > "$work/duplicates-expected.csv"
expect_run duplicates 0 "$work/duplicates-expected.csv" "" with_settings "" "$own_sweep" -n "$(cat "$dir/range")"

finish
