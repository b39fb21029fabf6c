#!/usr/bin/env bash
# vantrel-sweep end to end on namespace testbeds: a routed /24 with 40 scattered live hosts (some
# named), a routed /16 for Ctrl-C, and an on-link /20 with 200 hosts.
#   sweep-e2e.sh PATH-TO-vantrel-sweep
# Needs root; removes its testbed on every way out.
set -uo pipefail
sweep=$(realpath "$1")
here="$(cd "$(dirname "$0")" && pwd)"
testbed="$here/../../scripts/testbed.sh"
name="ve$$r$RANDOM"
work=$(mktemp -d)
trap '"$testbed" down "$name"; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

dir=$("$testbed" up "$name" r24) || exit 1
scanner=$(cat "$dir/scanner")
range=$(cat "$dir/range")
in_scanner() { ip netns exec "$scanner" "$@"; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Output: header, then every live host in address order with its name from the hosts file.
in_scanner "$sweep" "$range" > "$work/out.csv" 2> "$work/err.txt"
status=$?
[ $status -eq 0 ] || fail "sweep exit status $status: $(cat "$work/err.txt")"
cmp -s "$work/out.csv" "$dir/expected.csv" || { fail "stdout differs from the expected list"; diff "$work/out.csv" "$dir/expected.csv" | head -20; }

# The same range as the list shows it, and as a CIDR block, give the same output.
in_scanner "$sweep" "198.18.1.0      - 198.18.1.255" > "$work/entry.csv" 2>/dev/null
cmp -s "$work/entry.csv" "$dir/expected.csv" || fail "range entry form differs"
in_scanner "$sweep" 198.18.1.0/24 > "$work/cidr.csv" 2>/dev/null
cmp -s "$work/cidr.csv" "$dir/expected.csv" || fail "CIDR form differs"

# -o: the same rows as the window's text output writes them, CP932 with CR LF.
in_scanner "$sweep" -o "$work/out.txt" "$range" > "$work/stdout.txt" 2>&1 || fail "-o exit status $?"
iconv -f UTF-8 -t CP932 "$dir/expected.csv" | sed 's/$/\r/' > "$work/expected.txt"
cmp -s "$work/out.txt" "$work/expected.txt" || fail "-o bytes are not the CP932 CR LF list"
[ -s "$work/stdout.txt" ] && fail "-o also wrote to standard output"

# Nothing answers: the header only.
in_scanner "$sweep" -t 200 198.18.2.0-15 > "$work/none.csv" 2>/dev/null
printf 'ＩＰアドレス,コンピュータ名\n' | cmp -s - "$work/none.csv" || fail "empty result is not the header alone"

# Ranges that Add refuses: Add's text on standard error, status 2, nothing on standard output.
while IFS='|' read -r label argument text; do
  in_scanner "$sweep" "$argument" > "$work/bad.out" 2> "$work/bad.err"
  status=$?
  [ $status -eq 2 ] || fail "$label: exit status $status, expected 2"
  [ -s "$work/bad.out" ] && fail "$label: wrote to standard output"
  grep -qF -- "$text" "$work/bad.err" || fail "$label: standard error lacks '$text': $(cat "$work/bad.err")"
done <<'CASES'
start_above_end|198.18.1.10-198.18.1.9|ＩＰアドレスの範囲が異常です。
start_above_end_short|198.18.1.10-9|ＩＰアドレスの範囲が異常です。
second_octet_differs|198.18.1.1-198.19.1.1|ＩＰアドレスの範囲が大きすぎます。
block_larger_than_16|198.18.0.0/15|ＩＰアドレスの範囲が大きすぎます。
start_not_given|0.0.0.0-198.18.1.1|開始ＩＰアドレスを入力してください。
end_not_given|198.18.1.1-0.0.0.0|終了ＩＰアドレスを入力してください。
not_an_address|198.18.1|not an address range
octet_too_large|198.18.1.1-256|not an address range
CASES

# Without RANGE: the checked ranges of the settings file beside the program, in list order.
mkdir -p "$work/bin"
cp "$sweep" "$work/bin/"
printf '[IpAdd]\r\nIpAddCount=3\r\nIpAdd0=1 198.18.1.128    - 198.18.1.255\r\nIpAdd1=0 198.18.1.0      - 198.18.1.255\r\nIpAdd2=1 198.18.1.0      - 198.18.1.127\r\nIndex=0\r\n' \
  > "$work/bin/Kestrami.dat"
{ head -n 1 "$dir/expected.csv"; awk -F'[.,]' 'NR > 1 && $4 >= 128' "$dir/expected.csv";
  awk -F'[.,]' 'NR > 1 && $4 < 128' "$dir/expected.csv"; } > "$work/stored-expected.csv"
in_scanner "$work/bin/vantrel-sweep" > "$work/stored.csv" 2> "$work/stored.err" || fail "stored list: exit status $?"
cmp -s "$work/stored.csv" "$work/stored-expected.csv" || fail "stored list output differs: $(cat "$work/stored.err")"

# Errors: one line on standard error, status 1, nothing written.
in_scanner "$sweep" -o "$work/missing/out.txt" 198.18.1.0-3 > /dev/null 2> "$work/write.err"
status=$?
[ $status -eq 1 ] || fail "unwritable output: exit status $status"
[ "$(wc -l < "$work/write.err")" -eq 1 ] || fail "unwritable output: not one line: $(cat "$work/write.err")"
[ -e "$work/missing" ] && fail "unwritable output left something behind"
# Neither kind of ICMP socket: no CAP_NET_RAW, and the namespace's group range allows no group.
in_scanner capsh --drop=cap_net_raw -- -c "exec '$sweep' 198.18.1.0-3" > "$work/nosocket.out" 2> "$work/nosocket.err"
status=$?
[ $status -eq 1 ] || fail "no ICMP socket: exit status $status"
[ "$(wc -l < "$work/nosocket.err")" -eq 1 ] || fail "no ICMP socket: not one line: $(cat "$work/nosocket.err")"
grep -q "Unable to get ping handle" "$work/nosocket.err" || fail "no ICMP socket: $(cat "$work/nosocket.err")"
[ -s "$work/nosocket.out" ] && fail "no ICMP socket: wrote rows"

# Ctrl-C mid-scan: status 130 and the rows found so far, which begin the full list.
"$testbed" down "$name"
dir=$("$testbed" up "$name" r16) || exit 1
scanner=$(cat "$dir/scanner")
{ head -n 1 "$dir/expected.csv"; tail -n +2 "$dir/expected.csv" | cut -d, -f1 | sed 's/$/,/'; } > "$work/expected16.csv"
ip netns exec "$scanner" "$sweep" -n -r 2000 "$(cat "$dir/range")" > "$work/partial.csv" 2>/dev/null &
pid=$!
sleep 2
kill -INT $pid
wait $pid
status=$?
[ $status -eq 130 ] || fail "interrupted sweep exit status $status, expected 130"
rows=$(($(wc -l < "$work/partial.csv") - 1))
[ "$rows" -ge 1 ] && [ "$rows" -lt 1000 ] || fail "interrupted sweep wrote $rows rows"
head -n "$((rows + 1))" "$work/expected16.csv" | cmp -s - "$work/partial.csv" || fail "interrupted rows are not the start of the list"

# A range on the scanner's own link: every neighbour must be resolved before an echo can answer.
"$testbed" down "$name"
dir=$("$testbed" up "$name" onlink20) || exit 1
ip netns exec "$(cat "$dir/scanner")" "$sweep" -n "$(cat "$dir/range")" > "$work/onlink.csv" 2> "$work/onlink.err"
status=$?
[ $status -eq 0 ] || fail "on-link sweep exit status $status: $(cat "$work/onlink.err")"
tail -n +2 "$work/onlink.csv" | cut -d, -f1 | cmp -s - "$dir/live" || fail "on-link sweep did not find exactly the live set"

# Every ARP request the scanner's kernel sends is lost (dropped as it leaves; the sweep's own ARP
# goes out on a packet socket, past that hook). An echo to a neighbour then waits on an entry the
# kernel cannot resolve in time, and only the ARP request that goes with each retry gets it out:
# with one echo per address only the scanner's own address answers, with one retry every host.
onlink_scanner=$(cat "$dir/scanner")
ip netns exec "$onlink_scanner" nft -f - <<'NFT' || fail "nft rule for lost ARP requests"
table arp vantrel_loss {
  chain out { type filter hook output priority 0; arp operation request drop; }
}
NFT
for retries in 0 1; do
  ip netns exec "$onlink_scanner" ip neigh flush all
  ip netns exec "$onlink_scanner" "$sweep" -n -R $retries "$(cat "$dir/range")" > "$work/arploss$retries.csv" 2>&1
done
[ "$(tail -n +2 "$work/arploss0.csv" | wc -l)" -eq 1 ] ||
  fail "with the kernel's ARP lost and no retry, $(($(wc -l < "$work/arploss0.csv") - 1)) rows (expected the scanner's own)"
tail -n +2 "$work/arploss1.csv" | cut -d, -f1 | cmp -s - "$dir/live" ||
  fail "with the kernel's ARP lost, one retry did not find exactly the live set"

[ $failures -eq 0 ] && echo "all passed"
exit $((failures > 0))
