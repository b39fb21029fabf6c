#!/usr/bin/env bash
# vantrel-sweep on a namespace testbed (198.18.1.0/24, 40 live) while icmp-forger, in the hosts
# namespace, answers every echo request with forged ICMP: replies from addresses that were not
# asked, wrong identifiers and sequences, broken checksums, cut-short and oversized packets, echo
# requests, odd codes, and unreachables quoting our probes; and, as a host that sees only the
# echoes to its own address, replies and unreachables for every other address made from what it
# learned there. The hosts namespace drops the first echo to every address, so each live host
# is found only through a retry, which a believed forged unreachable would cancel. The output
# must be exactly the live rows with their names: not one extra, none lost, and nothing on
# standard error; on the raw socket, on the datagram socket, and through vantrel-icmp-helper (as an
# ordinary user, the helper a cap_net_raw copy beside a copy of the sweep) alike.
#   forged-icmp.sh PATH-TO-vantrel-sweep PATH-TO-icmp-forger
# Needs root (skipped with status 77 otherwise); removes its testbed on every way out.
set -uo pipefail
sweep=$(realpath "$1")
forger=$(realpath "$2")
helper="$(dirname "$sweep")/vantrel-icmp-helper"
runner=()  # what the sweep runs under (an ordinary user for the helper's runs)
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=../testbed/testbed-checks.sh
source "$here/../testbed/testbed-checks.sh"
testbed_session vf
forger_pid=""
before_testbed_down() { [ -z "$forger_pid" ] || { kill "$forger_pid" 2>/dev/null && wait "$forger_pid" 2>/dev/null; }; }

dir=$("$testbed" up "$name" r24) || exit 1
scanner=$(cat "$dir/scanner")
# The first echo to each address is dropped after the forger has seen it (packet sockets see it
# before the input hook).
ip netns exec "$name-hosts" nft -f - << 'EOF' || fail "nft: cannot drop first echoes"
table ip firstloss {
  set seen { type ipv4_addr; flags dynamic; }
  chain in {
    type filter hook input priority 0;
    icmp type echo-request ip daddr != @seen add @seen { ip daddr } drop
  }
}
EOF

# Each run: the forger starts, the sweep runs, the forger reports what it sent.
sweep_under_fire() {  # label, then sweep options
  local label=$1
  shift
  rm -f "$work/ready"
  ip netns exec "$name-hosts" nft flush set ip firstloss seen || { fail "$label: nft: cannot empty the set of first echoes"; return; }
  ip netns exec "$name-hosts" "$forger" 198.19.255.1 198.19.255.2 "$dir/live" "$work/ready" \
    > "$work/forged-$label.txt" 2> "$work/forger-$label.err" &
  forger_pid=$!
  for _ in $(seq 50); do [ -e "$work/ready" ] && break; sleep 0.1; done
  [ -e "$work/ready" ] || { fail "$label: the forger did not start: $(cat "$work/forger-$label.err")"; return; }

  expect_run "$label" 0 "$work/expected-$label.csv" "" \
    ip netns exec "$scanner" "${runner[@]}" "$sweep" "$@" "$(cat "$dir/range")"
  # Stopped as soon as the sweep has ended: the counts below are of forgeries sent while it ran
  # (a forgery sent after it exited tests nothing).
  kill -TERM "$forger_pid"
  wait "$forger_pid" || fail "$label: forger failed: $(cat "$work/forger-$label.err")"
  forger_pid=""
  [ -s "$work/forger-$label.err" ] && fail "$label: the forger wrote errors: $(cat "$work/forger-$label.err")"
  # Every kind of forgery went out, and the forger saw the whole sweep.
  local probes
  probes=$(awk '$1 == "probes" { print $2 }' "$work/forged-$label.txt")
  [ "${probes:-0}" -ge 256 ] || fail "$label: the forger saw ${probes:-0} probes, expected at least 256"
  grep -q '^send-failed' "$work/forged-$label.txt" && fail "$label: forgeries not sent: $(grep '^send-failed' "$work/forged-$label.txt")"
  for kind in reply-from-unasked-address reply-wrong-identifier reply-wrong-sequence reply-bad-checksum \
      echo-request-not-reply reply-nonzero-code reply-truncated reply-oversized-1400 \
      reply-oversized-20000-fragmented unreachable-silent-address unreachable-after-answer \
      unreachable-ahead-of-probe learned-reply-other-address learned-reply-guessed-sequence \
      learned-unreachable-live-address learned-unreachable-silent-address; do
    grep -q "^$kind [1-9]" "$work/forged-$label.txt" || fail "$label: no $kind was sent"
  done
  echo "$label: $(awk '$1 != "probes" { n += $2 } END { print n + 0 }' "$work/forged-$label.txt") forgeries for $probes probes"
}

cp "$dir/expected.csv" "$work/expected-named.csv"
{ head -n 1 "$dir/expected.csv"; tail -n +2 "$dir/expected.csv" | cut -d, -f1 | sed 's/$/,/'; } > "$work/expected-paced.csv"

for path in datagram helper; do
  cp "$work/expected-named.csv" "$work/expected-$path-named.csv"
  cp "$work/expected-paced.csv" "$work/expected-$path-paced.csv"
done

# On a raw socket (root, and no group may open a datagram ICMP socket in the new namespace).
# Names looked up, full speed: most forgeries land while the sweep waits for its time-out.
sweep_under_fire named
# Paced (about half a second of sending), no names: forgeries land while probes still go out.
sweep_under_fire paced -n -r 500
# The same on a datagram ICMP socket, where the kernel chooses the identifier.
ip netns exec "$scanner" sysctl -qw net.ipv4.ping_group_range="0 0" || fail "cannot allow datagram ICMP sockets"
sweep_under_fire datagram-named
sweep_under_fire datagram-paced -n -r 500
# Through the helper, which matches what comes back itself: nobody may open a datagram socket
# again, and the sweep runs as an ordinary user beside a copy of the helper with cap_net_raw.
ip netns exec "$scanner" sysctl -qw net.ipv4.ping_group_range="1 0" || fail "cannot forbid datagram ICMP sockets"
chmod 755 "$work"
copy_with_capable_helper "$work/bin" "$helper" "$sweep" || fail "no helper copy with cap_net_raw"
sweep="$work/bin/$(basename "$sweep")"
runner=(setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all)
sweep_under_fire helper-named
sweep_under_fire helper-paced -n -r 500

finish
