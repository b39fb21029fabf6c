#!/usr/bin/env bash
# vantrel-sweep over datagram ICMP alone on an on-link /20 with 2,501 live hosts, more than the
# kernel's neighbour table holds (testbed preset onlink20many): as an ordinary user whose group
# may open datagram ICMP sockets, with no helper beside the program. Every echo then goes through
# the IP stack and needs a neighbour entry; the list must still be exactly the live set, no host
# missed and none invented. The kernel's neighbour table is shared by every namespace of the
# machine, so this test runs alone (ctest label "exclusive").
#   onlink-many-datagram.sh PATH-TO-vantrel-sweep
# Needs root (skipped with status 77 otherwise); removes its testbed on every way out.
set -uo pipefail
sweep=$(realpath "$1")
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=../testbed/testbed-checks.sh
source "$here/../testbed/testbed-checks.sh"
testbed_session vd

dir=$("$testbed" up "$name" onlink20many) || exit 1
scanner=$(cat "$dir/scanner")
# The program alone in a folder of its own: no helper is found, so only the datagram socket is left.
chmod 755 "$work"
mkdir "$work/bin"
if ! cp "$sweep" "$work/bin/" || ! chmod 755 "$work/bin" "$work/bin/$(basename "$sweep")"; then
  fail "cannot copy $sweep"
fi
ip netns exec "$scanner" sysctl -qw net.ipv4.ping_group_range="0 2147483647" || fail "cannot allow datagram ICMP"

{ printf 'ＩＰアドレス,コンピュータ名\n'; sed 's/$/,/' "$dir/live"; } > "$work/expected.csv"
started=$(date +%s.%N)
expect_run datagram 0 "$work/expected.csv" "" \
  ip netns exec "$scanner" setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all \
  "$work/bin/$(basename "$sweep")" -n "$(cat "$dir/range")"
ended=$(date +%s.%N)
listed=$(($(wc -l < "$work/datagram.out") - 1))
missed=$(comm -23 "$dir/live" <(tail -n +2 "$work/datagram.out" | cut -d, -f1 | sort -V) | wc -l)
echo "datagram: $listed listed of $(wc -l < "$dir/live") live, $missed missed," \
  "$(awk -v a="$started" -v b="$ended" 'BEGIN { printf "%.1f", b - a }') s"
finish
