#!/usr/bin/env bash
# Sweeps of an on-link /20 with 2,501 live hosts, more neighbours than the kernel's neighbour
# table holds by default (testbed preset onlink20many), by each path in turn, RUNS times each
# (default 5); then, for scale, vantrel-sweep as root on the same /20 with 200 live hosts
# (onlink20). Prints one line a run:
#   onlink20many <path> run N: <seconds> s, missed M, invented I
# then a table (median time, missed and invented summed), which it writes into the
# "onlink-many-bench" section of bench/RESULTS.md after a complete run of every path.
#   bench/onlink-many-bench.sh [BUILD_DIR]      (default: build-bench; needs root)
# Environment: RUNS (default 5), LIMIT (seconds a run may take before it is stopped, default 300),
# PATHS (which paths, in order; default all of `paths` below).
#
# The testbed's neighbour table is the kernel's, shared by every namespace of the machine: run
# nothing else that resolves many neighbours meanwhile.
set -uo pipefail
# shellcheck source=bench-lib.sh
source "$(dirname "$0")/bench-lib.sh"

"$bench_root/scripts/install-deps.sh" fping nmap time bc >/dev/null
build=${1:-$bench_root/build-bench}
sweep=$(bench_helper=1 bench_build "$build") || { echo "build failed" >&2; exit 1; }
runs=${RUNS:-5}
limit=${LIMIT:-300}
preset=onlink20many

# A path is one function, path_NAME: it runs one sweep of the testbed ($bench_dir) with bench_run,
# checks its exit status with bench_check_status, and writes the addresses it listed, one a line,
# to $bench_work/addresses. `path_setup_NAME`, when there is one, runs once after the testbed is
# up. To add a path, write its function(s) and add its name to `paths`.
paths=(root helper helper-noframes datagram nmap fping)

# vantrel-sweep as root: its own raw and packet sockets (ARP, then echoes as Ethernet frames).
path_root() {
  bench_run "$limit" "$sweep" -n "$(cat "$bench_dir/range")"
  bench_check_status "$preset, root" 0
  tail -n +2 "$bench_work/out" | cut -d, -f1 > "$bench_work/addresses"
}

# vantrel-sweep as nobody through a copy of vantrel-icmp-helper given cap_net_raw.
path_setup_helper() {
  helper_command=$(bench_helper=1 bench_sweep_command "$sweep") || { echo "no helper with cap_net_raw" >&2; exit 1; }
}
path_helper() {
  # shellcheck disable=SC2086 # the command is words: setpriv, its options, the program
  bench_run "$limit" $helper_command -n "$(cat "$bench_dir/range")"
  bench_check_status "$preset, helper" 0
  tail -n +2 "$bench_work/out" | cut -d, -f1 > "$bench_work/addresses"
}

# The same, with frames turned off in the helper's settings file (frames = off): every echo takes
# the kernel's IP path, so each new neighbour needs an entry of the kernel's neighbour table.
path_setup_helper-noframes() {
  [ -n "${helper_command:-}" ] || path_setup_helper
  settings_file=$(cat "$build/helper-settings-file")
}
path_helper-noframes() {
  # shellcheck disable=SC2086 # the command is words: setpriv, its options, the program
  bench_run "$limit" "$bench_root/scripts/with-helper-settings.sh" "$settings_file" "frames = off" \
    $helper_command -n "$(cat "$bench_dir/range")"
  bench_check_status "$preset, helper, frames off" 0
  tail -n +2 "$bench_work/out" | cut -d, -f1 > "$bench_work/addresses"
}

# vantrel-sweep over datagram ICMP alone: an ordinary user (nobody) whose group may open datagram
# ICMP sockets, and a copy of the program in a folder of its own, so that no helper is found.
path_setup_datagram() {
  local bin="$bench_work/datagram-bin"
  mkdir -p "$bin"
  cp "$sweep" "$bin/"
  chmod 755 "$bench_work" "$bin" "$bin/vantrel-sweep"
  ip netns exec "$(cat "$bench_dir/scanner")" sysctl -qw net.ipv4.ping_group_range="0 2147483647"
}
path_datagram() {
  bench_run "$limit" setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all \
    "$bench_work/datagram-bin/vantrel-sweep" -n "$(cat "$bench_dir/range")"
  bench_check_status "$preset, datagram" 0
  tail -n +2 "$bench_work/out" | cut -d, -f1 > "$bench_work/addresses"
}

# nmap's host discovery on a local link: ARP requests in frames it builds itself, no names.
path_nmap() {
  bench_run "$limit" nmap -sn -n -oG - "$(bench_cidr "$preset")"
  bench_check_status "$preset, nmap -sn" 0 limit
  awk '/Status: Up/ { print $2 }' "$bench_work/out" > "$bench_work/addresses"
}

# fping tuned for speed as bench/peer-bench.sh runs it (-r 0 -t 500 -i 0.1), the range as
# "start end"; it exits 1 when some address did not answer.
path_fping() {
  local first last
  IFS=- read -r first last < "$bench_dir/range"
  bench_run "$limit" fping -a -r 0 -t 500 -i 0.1 -g "$first" "$last"
  bench_check_status "$preset, fping" 0 1 limit
  awk '{ print $1 }' "$bench_work/out" > "$bench_work/addresses"
}

partial=no
[ -n "${PATHS:-}" ] && { read -r -a paths <<< "$PATHS"; partial=yes; }
table="$bench_work/table.md"
{
  echo "| path | wall s (median) | runs (s) | missed (sum) | invented (sum) | addresses per second (median) |"
  echo "|---|---|---|---|---|---|"
} > "$table"

# Runs path_NAME RUNS times on the testbed that is up and adds its row to the table.
measure_path() {  # path label
  local path=$1 label=$2 n median pace=- times=() missed_sum=0 invented_sum=0
  for ((n = 1; n <= runs; n++)); do
    "path_$path"
    bench_compare "$bench_work/addresses"
    missed_sum=$((missed_sum + missed))
    invented_sum=$((invented_sum + invented))
    times+=("$run_seconds")
    echo "$preset $path run $n: $run_seconds s, missed $missed, invented $invented"
  done
  median=$(bench_median "${times[@]}")
  [[ "$median" != ">"* ]] && pace=$(bench_ratio "$addresses_in_range" "$median" 0)
  echo "| $label | $median | ${times[*]} | $missed_sum | $invented_sum | $pace |" >> "$table"
}

bench_up "$preset"
addresses_in_range=4096
for path in "${paths[@]}"; do
  declare -F "path_setup_$path" > /dev/null && "path_setup_$path"
  measure_path "$path" "$path"
done
# For scale: the same /20 with 200 live hosts, as root, which the root and helper paths above
# are measured against.
if [[ " ${paths[*]} " == *" root "* ]]; then
  preset=onlink20
  bench_up "$preset"
  measure_path root "root on onlink20 (200 live, for scale)"
  preset=onlink20many
fi
echo
cat "$table"

section="$bench_work/onlink-many.md"
{
  echo "## An on-link /20 with more live hosts than the neighbour table holds"
  echo
  bench_provenance bench/onlink-many-bench.sh
  echo "Tools: $(fping -v 2>&1 | head -1), $(nmap --version | head -1)."
  echo
  echo "Preset onlink20many: scanner and 2,500 hosts on one /20 of a veth (2,501 live with the"
  echo "scanner's own address, 4,096 addresses), more than the kernel's neighbour table holds"
  echo "(gc_thresh3 $(cat /proc/sys/net/ipv4/neigh/default/gc_thresh3 2>/dev/null || echo unknown)). $runs runs of each path, names off; missed and"
  echo "invented are summed over the runs. root: vantrel-sweep as root (ARP, then echoes as Ethernet"
  echo "frames); helper: as nobody through a cap_net_raw copy of vantrel-icmp-helper (the same);"
  echo "helper-noframes: the same with \`frames = off\` in the helper's settings (echoes through the"
  echo "kernel's IP path, and its neighbour table);"
  echo "datagram: vantrel-sweep as nobody over datagram ICMP with"
  echo "no helper, paced by the neighbour table; nmap: \`nmap -sn -n\` (ARP in frames of its own);"
  echo "fping: \`fping -a -r 0 -t 500 -i 0.1 -g\`. Addresses per second: 4,096 over the median time."
  echo
  cat "$table"
} > "$section"
if [ "$partial" = yes ]; then
  echo "A partial run (PATHS): bench/RESULTS.md left as it was."
else
  bench_write_section onlink-many-bench "$section"
fi
bench_finish
