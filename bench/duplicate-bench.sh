#!/usr/bin/env bash
# Sweeps of a routed /16 whose every address (65,536 live) answers each echo 50 times (testbed
# preset all16 and `testbed.sh duplicate`: nftables in the hosts namespace sends 49 copies of
# every reply), by vantrel-sweep as nobody through a cap_net_raw copy of vantrel-icmp-helper and
# as root (its own raw socket), RUNS times each (default 3); each path at the machine's
# net.core.rmem_max and at Debian's stock 212,992 bytes (set for the run, restored after). The
# helper cannot raise its receive buffer past rmem_max without CAP_NET_ADMIN. Prints one line a
# run:
#   all16 x50 <path> rmem_max R run N: <seconds> s, found F, missed M, invented I, peak K KB
# then a table, which it writes into the "duplicate-bench" section of bench/RESULTS.md after a
# complete run.
#   bench/duplicate-bench.sh [BUILD_DIR]      (default: build-bench; needs root)
# Environment: RUNS (default 3), LIMIT (seconds a run may take before it is stopped, default 300),
# COPIES (times each reply comes, default 50).
set -uo pipefail
# shellcheck source=bench-lib.sh
source "$(dirname "$0")/bench-lib.sh"

"$bench_root/scripts/install-deps.sh" time bc >/dev/null
build=${1:-$bench_root/build-bench}
sweep=$(bench_helper=1 bench_build "$build") || { echo "build failed" >&2; exit 1; }
runs=${RUNS:-3}
limit=${LIMIT:-300}
copies=${COPIES:-50}
preset=all16
stock_rmem_max=212992
machine_rmem_max=$(sysctl -n net.core.rmem_max)
restore_rmem() { sysctl -qw net.core.rmem_max="$machine_rmem_max"; }
trap 'restore_rmem; bench_cleanup' EXIT

helper_command=$(bench_helper=1 bench_sweep_command "$sweep") || { echo "no helper with cap_net_raw" >&2; exit 1; }
path_helper() {
  # shellcheck disable=SC2086 # the command is words: setpriv, its options, the program
  bench_run "$limit" $helper_command -n "$(cat "$bench_dir/range")"
  bench_check_status "$preset x$copies, helper" 0
}
path_root() {
  bench_run "$limit" "$sweep" -n "$(cat "$bench_dir/range")"
  bench_check_status "$preset x$copies, root" 0
}

table="$bench_work/table.md"
{
  echo "| path | rmem_max (bytes) | wall s (median) | runs (s) | found (median of 65,536) | missed (sum) | invented (sum) | peak memory of vantrel-sweep, MB (most) |"
  echo "|---|---|---|---|---|---|---|---|"
} > "$table"

bench_up "$preset"
"$testbed" duplicate "$bench_name" "$copies" || { echo "cannot make the replies come $copies times" >&2; exit 1; }
for rmem in "$machine_rmem_max" "$stock_rmem_max"; do
  sysctl -qw net.core.rmem_max="$rmem"
  for path in helper root; do
    times=() founds=() missed_sum=0 invented_sum=0 peak=0
    for ((n = 1; n <= runs; n++)); do
      "path_$path"
      tail -n +2 "$bench_work/out" | cut -d, -f1 > "$bench_work/addresses"
      bench_compare "$bench_work/addresses"
      times+=("$run_seconds")
      founds+=("$found")
      missed_sum=$((missed_sum + missed))
      invented_sum=$((invented_sum + invented))
      [ "${run_kb:-0}" -gt "$peak" ] && peak=$run_kb
      echo "$preset x$copies $path rmem_max $rmem run $n: $run_seconds s, found $found, missed $missed, invented $invented, peak $run_kb KB"
    done
    echo "| $path | $rmem | $(bench_median "${times[@]}") | ${times[*]} | $(bench_median "${founds[@]}") | $missed_sum | $invented_sum | $(bench_ratio "$peak" 1024 1) |" >> "$table"
  done
done
restore_rmem
echo
cat "$table"

section="$bench_work/duplicate.md"
{
  echo "## Every reply 50 times"
  echo
  bench_provenance bench/duplicate-bench.sh
  echo
  echo "Preset all16: a routed 198.18.0.0/16 whose every address is live (65,536), each echo"
  echo "answered $copies times (nftables in the hosts namespace sends $((copies - 1)) copies of every reply). $runs runs"
  echo "of each path at each net.core.rmem_max (the machine's, and Debian's stock $stock_rmem_max), names off."
  echo "helper: vantrel-sweep as nobody through a cap_net_raw copy of vantrel-icmp-helper, which"
  echo "halves its pace while its receive buffer overflows; root: vantrel-sweep as root, its own raw"
  echo "socket. Found: the median over the runs; missed and invented: summed."
  echo
  cat "$table"
} > "$section"
bench_write_section duplicate-bench "$section"
bench_finish
