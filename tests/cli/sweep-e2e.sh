#!/usr/bin/env bash
# vantrel-sweep end to end on namespace testbeds: a routed /24 with 40 scattered live hosts (some
# named), a routed /16 for Ctrl-C, and an on-link /20 with 200 hosts. Every run is checked whole:
# exit status, standard output byte for byte, standard error exactly.
#   sweep-e2e.sh PATH-TO-vantrel-sweep
# Needs root (skipped with status 77 otherwise); removes its testbed on every way out.
set -uo pipefail
sweep=$(realpath "$1")
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=../testbed/testbed-checks.sh
source "$here/../testbed/testbed-checks.sh"
testbed_session ve
add_rules="$here/../ranges/add-rules.tsv"

dir=$("$testbed" up "$name" r24) || exit 1
scanner=$(cat "$dir/scanner")
range=$(cat "$dir/range")
in_scanner() { ip netns exec "$scanner" "$@"; }
header='ＩＰアドレス,コンピュータ名'
# The expected list of a sweep without names: the header, then "address," for each line of $1.
unnamed_list() { printf '%s\n' "$header"; sed 's/$/,/' "$1"; }

# Output: header, then every live host in address order with its name from the hosts file; the
# same for the range as the list shows it and as a CIDR block.
expect_run sweep 0 "$dir/expected.csv" "" in_scanner "$sweep" "$range"
expect_run entry_form 0 "$dir/expected.csv" "" in_scanner "$sweep" "198.18.1.0      - 198.18.1.255"
expect_run cidr_form 0 "$dir/expected.csv" "" in_scanner "$sweep" 198.18.1.0/24

# -o: the same rows as the window's text output writes them, CP932 with CR LF, and nothing on
# standard output.
iconv -f UTF-8 -t CP932 "$dir/expected.csv" | sed 's/$/\r/' > "$work/expected.txt"
expect_run output_file 0 /dev/null "" in_scanner "$sweep" -o "$work/out.txt" "$range"
cmp -s "$work/out.txt" "$work/expected.txt" || fail "-o bytes are not the CP932 CR LF list"

# Nothing answers: the header only.
printf '%s\n' "$header" > "$work/header.csv"
expect_run none_answer 0 "$work/header.csv" "" in_scanner "$sweep" -t 200 198.18.2.0-15

# Ranges that Add refuses: Add's text on standard error, status 2, nothing on standard output. The
# cases are the refused rows of tests/ranges/add-rules.tsv (name, start, end, refusal, entry; the
# addresses as typed into the range page, a part left out reading as 0), each given as one
# "start-end" argument. A refused range is never swept, and should one be, the scanner's namespace
# has no route out.
refused_rows() {
  awk -F'\t' -v OFS='\037' '
    function dotted(typed,   parts, n, i, out) {
      n = split(typed, parts, ".")
      for (i = 1; i <= 4; i++) out = out (i > 1 ? "." : "") (i <= n ? parts[i] + 0 : 0)
      return out
    }
    NR == 1 { if ($0 != "name\tstart\tend\trefusal\tentry") { print "bad header: " $0 > "/dev/stderr"; exit 1 }; next }
    NF != 5 { print "line " NR " has " NF " fields" > "/dev/stderr"; exit 1 }
    $4 != "" { print $1, dotted($2) "-" dotted($3), $4 }' "$add_rules"
}
refused_rows > "$work/refused-rows" || fail "cannot read $add_rules"
[ -s "$work/refused-rows" ] || fail "$add_rules holds no refused rows"
while IFS=$'\037' read -r label argument text; do
  expect_run "add_$label" 2 /dev/null "$text" timeout 30 ip netns exec "$scanner" "$sweep" "$argument" < /dev/null
done < "$work/refused-rows"

# Argument forms the command refuses before Add sees them, or refuses for the form itself: the short
# end form, a block wider than /16, and text that is no range at all.
while IFS='|' read -r label argument text; do
  expect_run "form_$label" 2 /dev/null "$text" timeout 30 ip netns exec "$scanner" "$sweep" "$argument" < /dev/null
done <<'CASES'
start_above_end_short|198.18.1.10-9|ＩＰアドレスの範囲が異常です。
block_larger_than_16|198.18.0.0/15|ＩＰアドレスの範囲が大きすぎます。
not_an_address|198.18.1|vantrel-sweep: not an address range: "198.18.1" (see vantrel-sweep --help)
octet_too_large|198.18.1.1-256|vantrel-sweep: not an address range: "198.18.1.1-256" (see vantrel-sweep --help)
CASES

# Without RANGE: the checked ranges of the settings file beside the program, in list order.
mkdir -p "$work/bin"
cp "$sweep" "$work/bin/"
printf '[IpAdd]\r\nIpAddCount=3\r\nIpAdd0=1 198.18.1.128    - 198.18.1.255\r\nIpAdd1=0 198.18.1.0      - 198.18.1.255\r\nIpAdd2=1 198.18.1.0      - 198.18.1.127\r\nIndex=0\r\n' \
  > "$work/bin/Kestrami.dat"
{ head -n 1 "$dir/expected.csv"; awk -F'[.,]' 'NR > 1 && $4 >= 128' "$dir/expected.csv";
  awk -F'[.,]' 'NR > 1 && $4 < 128' "$dir/expected.csv"; } > "$work/stored-expected.csv"
expect_run stored_list 0 "$work/stored-expected.csv" "" in_scanner "$work/bin/vantrel-sweep"

# Errors: status 1, nothing written, and on standard error one line (or, with no ICMP socket, the
# lines that say what to do).
expect_run unwritable_output 1 /dev/null \
  "vantrel-sweep: cannot write $work/missing/out.txt: No such file or directory" \
  in_scanner "$sweep" -o "$work/missing/out.txt" 198.18.1.0-3
[ -e "$work/missing" ] && fail "unwritable output left something behind"
# Neither kind of ICMP socket: no CAP_NET_RAW, and the namespace's group range allows no group. The
# helper beside the program cannot gain the capability either.
helper="$(dirname "$sweep")/vantrel-icmp-helper"
# What to do comes after the first line, one step a line.
expect_run no_icmp_socket 1 /dev/null "$(no_ping_message "$helper")" \
  in_scanner capsh --drop=cap_net_raw -- -c "exec '$sweep' 198.18.1.0-3"

# Ctrl-C mid-scan: status 130 and the rows found so far, which begin the full list.
"$testbed" down "$name"
dir=$("$testbed" up "$name" r16) || exit 1
scanner=$(cat "$dir/scanner")
unnamed_list "$dir/live" > "$work/expected16.csv"
ip netns exec "$scanner" "$sweep" -n -r 2000 "$(cat "$dir/range")" > "$work/interrupted.out" 2> "$work/interrupted.err" &
pid=$!
# At 2,000 echoes a second the /16 takes over 30 s; 5 s leave room for a slow start on a loaded
# machine and still stop it early.
sleep 5
kill -INT $pid
wait $pid
status=$?
rows=$(($(wc -l < "$work/interrupted.out") - 1))
[ "$rows" -ge 1 ] && [ "$rows" -lt 1000 ] || fail "interrupted sweep wrote $rows rows"
head -n "$((rows + 1))" "$work/expected16.csv" > "$work/interrupted-expected.csv"
expect_result interrupted 130 $status "$work/interrupted-expected.csv" ""

# A range on the scanner's own link: every neighbour must be resolved before an echo can answer.
"$testbed" down "$name"
dir=$("$testbed" up "$name" onlink20) || exit 1
onlink_scanner=$(cat "$dir/scanner")
unnamed_list "$dir/live" > "$work/onlink-expected.csv"
expect_run onlink 0 "$work/onlink-expected.csv" "" ip netns exec "$onlink_scanner" "$sweep" -n "$(cat "$dir/range")"

# Every ARP request the scanner's kernel sends is lost (dropped as it leaves; the sweep's own ARP
# and its echoes' frames go out on a packet socket, past that hook). The kernel could resolve no
# neighbour, but the sweep needs it to resolve none: each echo goes in a frame straight to the
# MAC that answered the sweep's own ARP, so every host answers with one echo per address as
# with retries.
ip netns exec "$onlink_scanner" nft -f - <<'NFT' || fail "nft rule for lost ARP requests"
table arp vantrel_loss {
  chain out { type filter hook output priority 0; arp operation request drop; }
}
NFT
ip netns exec "$onlink_scanner" ip neigh flush all || fail "cannot flush the scanner's neighbour table"
expect_run arp_lost_retries_0 0 "$work/onlink-expected.csv" "" \
  ip netns exec "$onlink_scanner" "$sweep" -n -R 0 "$(cat "$dir/range")"
ip netns exec "$onlink_scanner" ip neigh flush all || fail "cannot flush the scanner's neighbour table"
expect_run arp_lost_retries_1 0 "$work/onlink-expected.csv" "" \
  ip netns exec "$onlink_scanner" "$sweep" -n -R 1 "$(cat "$dir/range")"


finish
