#!/usr/bin/env bash
# Computer names on a routed /16 with 1,000 live hosts (100 named in the hosts file), behind a
# name server that never answers (r16dead) and one that answers after 300 ms (r16slow), from
# tests/testbed/names-testbed.sh. Measures, in a Release build:
#   - vantrel-sweep without names (the echo sweep) and with names: with the dead server the sweep
#     must end within echo sweep + name deadline + 0.5 s and keep every hosts-file name; with the
#     300 ms server every DNS name must be there;
#   - Ctrl-C while names are awaited: time from SIGINT to exit;
#   - the scan driver (bench/names-driver-bench.cpp): a fresh scan, and a scan stopped at 1,000
#     rows whose names are still open followed at once by a new one (Abort, then Display);
#     the system resolver on 16 threads once for comparison, stopped after 60 s;
#   - the window with a whole /16 answering, names from the name service (WINDOW=0 skips it);
#   - r16dead with every address of the /16 answering (a local route for the whole block in the
#     hosts namespace): the sweep with names must end within echo sweep + 2 s + 1 s, under 30 MB;
#   - r16slow again with a 150,001-line hosts file (the testbed's lines last): the sweep must end
#     within 0.3 s of the same sweep with the testbed's own hosts file and lose no name.
#   - r24 (testbed.sh: a /24 with 40 live hosts, half named in the hosts file, DNS refused at
#     once, NetBIOS and multicast DNS unanswered), echo time-out 1000 and 500 ms: an address's
#     lookups start when its reply arrives, so the sweep with names must end within 0.1 s of the
#     sweep without them, or of the 1 s NetBIOS and multicast DNS deadline when that is longer.
# Prints a table and, after a complete run, replaces the "names-bench" section of bench/RESULTS.md.
#   bench/names-bench.sh [BUILD_DIR]     (default: build-bench; needs root)
# Environment: RUNS (default 3).
set -uo pipefail
source "$(dirname "$0")/bench-lib.sh"

names_testbed="$bench_root/tests/testbed/names-testbed.sh"
names_cleanup() {
  "$names_testbed" down "$bench_name" >/dev/null 2>&1 || true
  bench_cleanup
}
trap names_cleanup EXIT

"$bench_root/scripts/install-deps.sh" time bc >/dev/null
build=${1:-$bench_root/build-bench}
sweep=$(bench_build "$build") || { echo "build failed" >&2; exit 1; }
cmake --build "$build" -j2 --target vantrel-test-dns names-driver-bench >> "$bench_work/build.log" 2>&1 ||
  { cat "$bench_work/build.log" >&2; exit 1; }
export VANTREL_TEST_DNS="$build/bin/vantrel-test-dns"
driver="$build/bin/names-driver-bench"
runs=${RUNS:-3}
rows="$bench_work/rows.md"
: > "$rows"

names_up() {  # preset
  "$names_testbed" down "$bench_name" >/dev/null 2>&1 || true
  bench_dir=$("$names_testbed" up "$bench_name" "$1") || { echo "testbed $1 did not come up" >&2; exit 1; }
}

# Median wall time of RUNS sweeps with the given options; the last run's output in $bench_work/out.
# Sets exact_runs: how many runs printed the expected list byte for byte.
median_sweep() {  # option...
  local times=() i
  exact_runs=0
  for ((i = 0; i < runs; i++)); do
    bench_run 120 "$sweep" "$@" "$(cat "$bench_dir/range")"
    bench_check_status "$(basename "$bench_dir") vantrel-sweep $*" 0
    times+=("$run_seconds")
    cmp -s "$bench_work/out" "$bench_dir/expected.csv" && exact_runs=$((exact_runs + 1))
  done
  median=$(bench_median "${times[@]}")
  all_times="${times[*]}"
}

# Names of the scanner's hosts file that the last run listed, and how many the file holds.
hosts_file_names() {
  local hosts="/etc/netns/$(cat "$bench_dir/scanner")/hosts"
  awk 'NR == FNR { if ($1 != "127.0.0.1") name[$1 "," $2] = 1; next } ($0 in name) { n++ } END { print n + 0 }' \
    "$hosts" "$bench_work/out"
}
hosts_file_size() { grep -vc '^127\.0\.0\.1 ' "/etc/netns/$(cat "$bench_dir/scanner")/hosts"; }

row() { printf '| %s | %s | %s | %s |\n' "$@" | tee -a "$rows"; }

# Seconds from SIGINT to exit of a sweep that waits on names (30 s deadlines), sent once the
# echo sweep is over.
interrupt_delay() {
  local start end
  ip netns exec "$(cat "$bench_dir/scanner")" "$sweep" --name-timeout 30000 "$(cat "$bench_dir/range")" \
    > "$bench_work/int.out" 2>/dev/null &
  local pid=$!
  sleep "$(echo "$echo_median + 1" | bc -l)"
  start=$(date +%s.%N)
  kill -INT "$pid"
  wait "$pid"
  echo $? > "$bench_work/int.status"
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

echo "Computer names benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs, kernel $(uname -r)"
echo
echo "| testbed | what | figure | check |"
echo "|---|---|---|---|"

names_up r16dead
median_sweep -n
echo_median=$median
row r16dead "vantrel-sweep, no names (the echo sweep)" "$median s ($all_times)" -
for timeout in default 500; do
  options=()
  deadline=2.0
  if [ "$timeout" != default ]; then
    options=(--name-timeout "$timeout")
    deadline=$(echo "$timeout / 1000" | bc -l)
  fi
  median_sweep "${options[@]}"
  bound=$(echo "$echo_median + $deadline + 0.5" | bc -l)
  within=$(echo "$median <= $bound" | bc -l)
  exact="$(hosts_file_names) of $(hosts_file_size) hosts-file names (last run); list exact in $exact_runs of $runs runs"
  bench_bound "r16dead, names, deadline $timeout" "$within"
  row r16dead "vantrel-sweep, names, deadline $( [ "$timeout" = default ] && echo "2000 ms (default)" || echo "$timeout ms")" \
    "$median s ($all_times)" "$bench_verdict echo + deadline + 0.5 s = $(printf '%.2f' "$bound") s; $exact"
done
delays=()
statuses=()
for ((i = 0; i < runs; i++)); do
  delays+=("$(interrupt_delay)")
  statuses+=("$(cat "$bench_work/int.status")")
done
for status in "${statuses[@]}"; do
  [ "$status" = 130 ] || bench_failures+=("Ctrl-C while names are awaited: exit status $status, not 130")
done
cmp -s "$bench_work/int.out" "$bench_dir/expected.csv" && listed="list exact (last run)" || listed="list differs (last run)"
row r16dead "Ctrl-C while names are awaited (30 s deadlines): SIGINT to exit" \
  "$(printf '%.3f' "$(bench_median "${delays[@]}")") s ($(printf '%.3f ' "${delays[@]}" | sed 's/ $//'))" \
  "exit status ${statuses[*]}; $listed"

in_scanner() { ip netns exec "$(cat "$bench_dir/scanner")" "$@"; }
# Runs the scan driver in the scanner namespace; its line in the given file, its status checked.
driver_run() {  # file mode option...
  local file=$1
  shift
  in_scanner "$driver" "$@" > "$file"
  run_status=$?
  bench_check_status "names-driver-bench $*" 0
}
range=$(cat "$bench_dir/range")
fresh=()
aborted=()
for ((i = 0; i < runs; i++)); do
  driver_run "$bench_work/fresh.txt" fresh "$range"
  fresh+=("$(sed -E 's/.*scan >?([0-9]+) ms.*/\1/' "$bench_work/fresh.txt")")
  driver_run "$bench_work/abort.txt" abort "$range"
  aborted+=("$(sed -E 's/.*new scan >?([0-9]+) ms.*/\1/' "$bench_work/abort.txt")")
done
row r16dead "scan driver, fresh scan until its last name" "$(bench_median "${fresh[@]}") ms (${fresh[*]})" \
  "$(sed -E 's/.*ms, //' "$bench_work/fresh.txt")"
row r16dead "scan driver, Abort at 1,000 rows then Display: the new scan" "$(bench_median "${aborted[@]}") ms (${aborted[*]})" \
  "$(sed -E 's/^abort: //; s/, new scan [^,]*,/; new scan:/' "$bench_work/abort.txt")"
# Once only: the system resolver does not settle within the driver's 60 s (it then prints "> ").
driver_run "$bench_work/system.txt" fresh "$range" --resolver system
system=$(cat "$bench_work/system.txt")
row r16dead "scan driver, fresh scan, system resolver on 16 threads (for comparison)" \
  "$(echo "$system" | sed -E 's/.*scan (>? ?[0-9]+) ms.*/\1/') ms" "$(echo "$system" | sed -E 's/.*ms, //')"

# The window with a whole /16 answering (window-bench's fake prober on 127.0.0.0/16): made-up
# names delivered at once, then the name service asking for all 65,536 names, with DNS behind the
# dead server and NetBIOS and multicast DNS to loopback addresses that answer neither.
if [ "${WINDOW:-1}" = 1 ]; then
  ui_build="$build-ui"
  { cmake -S "$bench_root" -B "$ui_build" -DCMAKE_BUILD_TYPE=Release -DVANTREL_BUILD_TESTS=OFF &&
      cmake --build "$ui_build" -j2 --target window-bench; } >> "$bench_work/build.log" 2>&1 ||
    { cat "$bench_work/build.log" >&2; exit 1; }
  for mode in --names --name-service; do
    QT_QPA_PLATFORM=offscreen VANTREL_TESTBED="$bench_dir" in_scanner "$ui_build/bin/window-bench" "$mode" \
      > "$bench_work/window.txt" 2> "$bench_work/err"
    run_status=$?
    bench_check_status "window-bench $mode" 0
    figures=$(grep -E '^names' "$bench_work/window.txt")
    row r16dead "window, 65,536 rows answering, window-bench $mode" \
      "$(echo "$figures" | sed -E 's/.*scan ([0-9]+) ms.*/\1/') ms until the last name" \
      "longest event-loop stall $(echo "$figures" | sed -E 's/.*stall ([0-9]+) ms.*/\1/') ms"
  done
fi

# Every address of the /16 answering, the name server still dead: 65,536 names asked for at once.
ip -n "$bench_name-hosts" route add local 198.18.0.0/16 dev lo
all_sweep() {  # option...; median seconds and kB of RUNS sweeps, each listing all 65,536 hosts
  local times=() kbs=() i
  for ((i = 0; i < runs; i++)); do
    bench_run 120 "$sweep" "$@" "$(cat "$bench_dir/range")"
    bench_check_status "whole /16 answering: vantrel-sweep $*" 0
    [ "$(wc -l < "$bench_work/out")" -eq 65537 ] ||
      bench_failures+=("whole /16 answering: vantrel-sweep $* listed $(($(wc -l < "$bench_work/out") - 1)) hosts")
    times+=("$run_seconds")
    kbs+=("$run_kb")
  done
  median=$(bench_median "${times[@]}")
  all_times="${times[*]}"
  median_kb=$(bench_median "${kbs[@]}")
}
all_sweep -n
all_echo=$median
row "r16dead, all 65,536 answering" "vantrel-sweep, no names (the echo sweep)" "$median s ($all_times)" "peak $((median_kb / 1000)) MB"
all_sweep
bound=$(echo "$all_echo + 2 + 1" | bc -l)
within=$(echo "$median <= $bound" | bc -l)
bench_bound "r16dead, all 65,536 answering, names" "$within"
[ $((median_kb / 1000)) -lt 30 ] || bench_failures+=("r16dead, all 65,536 answering, names: peak $((median_kb / 1000)) MB, not under 30 MB")
row "r16dead, all 65,536 answering" "vantrel-sweep, names, deadline 2000 ms (default)" "$median s ($all_times)" \
  "$bench_verdict echo + 2 s + 1 s = $(printf '%.2f' "$bound") s; peak $((median_kb / 1000)) MB (goal: under 30 MB)"

names_up r16slow
dns_names=$(wc -l < "$bench_dir/dns-names")
median_sweep -n
row r16slow "vantrel-sweep, no names (the echo sweep)" "$median s ($all_times)" -
median_sweep
found=$(awk 'NR == FNR { name[$1 "," $2] = 1; next } ($0 in name) { n++ } END { print n + 0 }' \
  "$bench_dir/dns-names" "$bench_work/out")
row r16slow "vantrel-sweep, names (DNS answers after 300 ms)" "$median s ($all_times)" \
  "$found of $dns_names DNS names, $(hosts_file_names) of $(hosts_file_size) hosts-file names (last run); list exact in $exact_runs of $runs runs"
stock_median=$median
stock_names=$(hosts_file_names)

# The same sweep with 150,001 lines in the scanner's hosts file: filler names of other addresses
# (198.19.0.0/16, never swept) first, the testbed's own lines last.
big_hosts_lines=150001
hosts_path="/etc/netns/$(cat "$bench_dir/scanner")/hosts"
have=$(wc -l < "$hosts_path")
{ awk -v n=$((big_hosts_lines - have)) 'BEGIN { for (i = 0; i < n; i++) printf "198.19.%d.%d filler-%d.test\n", int(i / 256) % 255, i % 256, i }'
  cat "$hosts_path"; } > "$bench_work/hosts.big"
cp "$bench_work/hosts.big" "$hosts_path"
median_sweep
found=$(awk 'NR == FNR { name[$1 "," $2] = 1; next } ($0 in name) { n++ } END { print n + 0 }' \
  "$bench_dir/dns-names" "$bench_work/out")
bound=$(echo "$stock_median + 0.3" | bc -l)
within=$(echo "$median <= $bound" | bc -l)
big_names=$(hosts_file_names)
[ "$exact_runs" -eq "$runs" ] || bench_failures+=("r16slow with a $big_hosts_lines-line hosts file: list exact in $exact_runs of $runs runs")
bench_bound "r16slow with a $big_hosts_lines-line hosts file" "$within"
row r16slow "vantrel-sweep, names, hosts file of $big_hosts_lines lines ($(($(stat -c %s "$hosts_path") / 1000)) kB)" \
  "$median s ($all_times)" \
  "$bench_verdict stock + 0.3 s = $(printf '%.2f' "$bound") s; $found of $dns_names DNS names, $big_names of $stock_names hosts-file names (last run); list exact in $exact_runs of $runs runs"

# r24: the names' deadlines run alongside the echo time-out of the silent addresses, not after it.
"$names_testbed" down "$bench_name" >/dev/null 2>&1 || true
bench_up r24
for echo_timeout in 1000 500; do
  median_sweep -n -t "$echo_timeout"
  r24_echo=$median
  row r24 "vantrel-sweep -t $echo_timeout, no names (the echo sweep)" "$median s ($all_times)" -
  median_sweep -t "$echo_timeout"
  # The names of unnamed hosts wait for the NetBIOS and multicast DNS deadline (1 s), counted
  # from their replies, which come within milliseconds of the start.
  bound=$(echo "if ($r24_echo > 1.0) $r24_echo + 0.1 else 1.1" | bc -l)
  within=$(echo "$median <= $bound" | bc -l)
  bench_bound "r24 -t $echo_timeout, names" "$within"
  row r24 "vantrel-sweep -t $echo_timeout, names" "$median s ($all_times)" \
    "$bench_verdict max(echo, 1 s) + 0.1 s = $(printf '%.2f' "$bound") s; list exact in $exact_runs of $runs runs"
done

section="$bench_work/section.md"
{
  echo "## Computer names"
  echo
  bench_provenance bench/names-bench.sh
  echo "Release build; medians of $runs runs (the comparison row: one run)."
  echo
  echo "Testbeds from tests/testbed/names-testbed.sh: a routed /16 with 1,000 live hosts, 100 of them named"
  echo "in the scanner's hosts file; r16dead: the only name server reads queries and never answers;"
  echo "r16slow: it answers after 300 ms and names 300 further hosts. NetBIOS and multicast DNS"
  echo "queries reach the hosts, which answer neither. Default deadlines: DNS 2000 ms, NetBIOS and"
  echo "multicast DNS 1000 ms. \"All 65,536 answering\": r16dead with a local route for the whole"
  echo "/16 in the hosts namespace. The last row: r16slow with 150,001 lines in the scanner's hosts file,"
  echo "the testbed's own lines after 150,000 filler lines for addresses never swept. r24: testbed.sh's"
  echo "/24 with 40 live hosts, 20 named in the hosts file; DNS is refused at once, NetBIOS and multicast"
  echo "DNS go unanswered."
  echo
  echo "| testbed | what | figure | check |"
  echo "|---|---|---|---|"
  cat "$rows"
} > "$section"
bench_write_section names-bench "$section"
