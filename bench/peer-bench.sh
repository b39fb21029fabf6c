#!/usr/bin/env bash
# vantrel-sweep against fping and nmap on each testbed preset, with and without name lookups.
# Prints a table (wall time, true live hosts found / missed and addresses invented, summed over
# all runs, peak memory, ratio of our time to the peer's) and, after a complete run of every
# preset and tool, writes it into the "peer-bench" section of bench/RESULTS.md.
#   bench/peer-bench.sh [--ours-only] [BUILD_DIR]      (default: build-bench; needs root)
# --ours-only runs only vantrel-sweep's rows (the peers take most of the time), for before/after
# comparisons; like a run of fewer presets, it prints its table and leaves RESULTS.md alone.
# Environment: PRESETS (default "r24 r16 r16none onlink20"), RUNS (default 3; a run longer than
# 30 s is not repeated), LIMIT (seconds a run may take before it is stopped, default 120), HELPER
# (1, with --ours-only: vantrel-sweep runs as nobody through vantrel-icmp-helper, see bench-lib.sh).
#
# Peers: fping at its defaults, tuned for speed (-r 0 -t 500 -i 0.1), and at our time-out with
# retries off (-r 0 -t 1000 -i 0.1); nmap -sn -PE at its defaults and at our time-out with
# retries off (--max-retries 0 --initial-rtt-timeout/--max-rtt-timeout 1000ms). Names: fping -d,
# nmap without -n; off: fping without -d, nmap -n.
set -uo pipefail
source "$(dirname "$0")/bench-lib.sh"

ours_only=no
[ "${1:-}" = --ours-only ] && { ours_only=yes; shift; }
[ "$bench_helper" = 1 ] && [ "$ours_only" != yes ] && { echo "HELPER=1 goes with --ours-only" >&2; exit 2; }
"$bench_root/scripts/install-deps.sh" fping nmap time bc >/dev/null
build=${1:-$bench_root/build-bench}
sweep=$(bench_build "$build") || { echo "build failed" >&2; exit 1; }
sweep=$(bench_sweep_command "$sweep") || { echo "no helper with cap_net_raw for HELPER=1" >&2; exit 1; }
all_presets="r24 r16 r16none onlink20"
presets=${PRESETS:-$all_presets}
runs=${RUNS:-3}
limit=${LIMIT:-120}

# Tool variants: label | command with NAMES / CIDR / RANGE / SPAN placeholders | names flag on |
# names flag off | exit statuses of a complete sweep. fping gets the range as "start end" (SPAN):
# given a CIDR block it would skip the block's first and last address, which are live hosts in
# the /24 preset. fping exits 1 when some address did not answer.
variants=(
  "vantrel-sweep|$sweep NAMES RANGE||-n|0"
  "fping defaults|fping -a NAMES -g SPAN|-d -A||0 1 limit"
  "fping tuned (-r 0 -t 500 -i 0.1)|fping -a NAMES -r 0 -t 500 -i 0.1 -g SPAN|-d -A||0 1 limit"
  "fping at our time-out (-r 0 -t 1000 -i 0.1)|fping -a NAMES -r 0 -t 1000 -i 0.1 -g SPAN|-d -A||0 1 limit"
  "nmap -sn -PE defaults|nmap -sn -PE NAMES -oG - CIDR||-n|0 limit"
  "nmap -sn -PE at our time-out (--max-retries 0, rtt 1000ms)|nmap -sn -PE NAMES --max-retries 0 --initial-rtt-timeout 1000ms --max-rtt-timeout 1000ms -oG - CIDR||-n|0 limit"
)
[ "$ours_only" = yes ] && variants=("${variants[0]}")

# Addresses reported alive, one a line, from each tool's output.
extract_addresses() {  # label
  case "$1" in
    vantrel-sweep) tail -n +2 "$bench_work/out" | cut -d, -f1 ;;
    fping*) awk '{ if ($2 ~ /^\(/) print substr($2, 2, length($2) - 2); else print $1 }' "$bench_work/out" ;;
    nmap*) awk '/Status: Up/ { print $2 }' "$bench_work/out" ;;
  esac
}

table="$bench_work/table.md"
{
  echo "| preset | tool | names | wall s (median) | runs | found | missed | invented | exact list | peak MB | ours / peer |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|"
} > "$table"
cat "$table"

for preset in $presets; do
  bench_up "$preset"
  range=$(cat "$bench_dir/range")
  cidr=$(bench_cidr "$preset")
  live=$(wc -l < "$bench_dir/live")
  declare -A ours=()
  for variant in "${variants[@]}"; do
    IFS='|' read -r label template names_on names_off statuses <<< "$variant"
    for names in off on; do
      flag=$names_off
      [ "$names" = on ] && flag=$names_on
      command=${template//NAMES/$flag}
      command=${command//CIDR/$cidr}
      command=${command//RANGE/$range}
      command=${command//SPAN/${range/-/ }}
      times=()
      peak=0 found_sum=0 missed_sum=0 invented_sum=0 exact_runs=0 done_runs=0
      for ((i = 0; i < runs; i++)); do
        # shellcheck disable=SC2086  # the command and the statuses are split into words on purpose
        bench_run "$limit" $command
        # shellcheck disable=SC2086
        bench_check_status "$preset, $label, names $names" $statuses
        times+=("$run_seconds")
        done_runs=$((done_runs + 1))
        [ "$run_kb" -gt "$peak" ] && peak=$run_kb
        extract_addresses "$label" > "$bench_work/addresses"
        bench_compare "$bench_work/addresses"
        found_sum=$((found_sum + found))
        missed_sum=$((missed_sum + missed))
        invented_sum=$((invented_sum + invented))
        cmp -s "$bench_work/out" "$bench_dir/expected.csv" && exact_runs=$((exact_runs + 1))
        [[ "$run_seconds" == ">"* ]] && break
        awk -v t="$run_seconds" 'BEGIN { exit !(t > 30) }' && break
      done
      median=$(bench_median "${times[@]}")
      ratio=-
      exact=-
      if [ "$label" = vantrel-sweep ]; then
        ours[$names]=$median
        [ "$names" = on ] && exact="$exact_runs of $done_runs"
      elif [[ "$median" == ">"* ]]; then
        ratio="< $(bench_ratio "${ours[$names]}" "${median#>}" 3)"
      else
        ratio=$(bench_ratio "${ours[$names]}" "$median" 3)
      fi
      line=$(printf '| %s | %s | %s | %s | %s | %s of %s | %s | %s | %s | %.1f | %s |' "$preset" "$label" "$names" \
        "$median" "${times[*]}" "$found_sum" "$((live * done_runs))" "$missed_sum" "$invented_sum" "$exact" \
        "$(echo "$peak / 1024" | bc -l)" "$ratio")
      echo "$line" | tee -a "$table"
    done
  done
  unset ours
done

if [ "$ours_only" = yes ] || [ "$presets" != "$all_presets" ]; then
  echo
  echo "A partial run (--ours-only or PRESETS): bench/RESULTS.md left as it was."
  bench_finish
  exit
fi

section="$bench_work/peer.md"
{
  echo "## vantrel-sweep, fping and nmap"
  echo
  bench_provenance bench/peer-bench.sh
  echo "Tools: $(fping -v 2>&1 | head -1), $(nmap --version | head -1)."
  echo
  echo "Every sweep ran in the scanner namespace of a testbed from tests/testbed/testbed.sh (no route out;"
  echo "hosts in 198.18.0.0/15 behind a veth; names from the namespace's own hosts file, with a"
  echo "resolver address where nothing listens). Presets: r24 = a /24 with 40 live, r16 = a /16 with"
  echo "1,000 live (100 named), r16none = a /16 with none, onlink20 = scanner and hosts on one /20"
  echo "(200 hosts plus the scanner's own address), so every neighbour must be resolved."
  echo
  echo "vantrel-sweep ran at its defaults. Wall time is the median of $runs runs (a run over 30 s was"
  echo "not repeated; \">$limit\" = stopped after $limit s, its counts are what it had printed by then)."
  echo "Found / missed / invented are summed over the runs, against the true live set; \"exact list\""
  echo "counts the runs whose output, names included, was the expected list byte for byte. \"ours / peer\""
  echo "is vantrel-sweep's median time (same names setting) divided by the peer's."
  echo
  cat "$table"
} > "$section"
bench_write_section peer-bench "$section"
