#!/usr/bin/env bash
# vantrel-sweep against fping and nmap on each testbed preset, with and without name lookups.
# Prints a table (wall time, hosts found / missed / invented against the true live set, peak
# memory, ratio of our time to the peer's) and writes it with the machine's description to
# bench/RESULTS.md.
#   bench/peer-bench.sh [BUILD_DIR]      (default: build-bench; needs root)
# Environment: PRESETS (default "r24 r16 r16none onlink20"), RUNS (default 3; runs longer than
# 30 s are done once), LIMIT (seconds a run may take before it is stopped, default 120).
#
# Peers: fping at its defaults, tuned for speed (-r 0 -t 500 -i 0.1), and at our time-out with
# retries off (-r 0 -t 1000 -i 0.1); nmap -sn -PE at its defaults and at our time-out with
# retries off (--max-retries 0 --initial-rtt-timeout/--max-rtt-timeout 1000ms). Names: fping -d,
# nmap without -n; off: fping without -d, nmap -n.
set -uo pipefail
source "$(dirname "$0")/bench-lib.sh"

"$bench_root/scripts/install-deps.sh" fping nmap time bc >/dev/null
build=${1:-$bench_root/build-bench}
sweep=$(bench_build "$build") || { echo "build failed" >&2; exit 1; }
presets=${PRESETS:-r24 r16 r16none onlink20}
runs=${RUNS:-3}
limit=${LIMIT:-120}

# Tool variants: label | command with NAMES / CIDR / RANGE / SPAN placeholders | names flag on |
# names flag off. fping gets the range as "start end" (SPAN): given a CIDR block it would skip the
# block's first and last address, which are live hosts in the /24 preset.
variants=(
  "vantrel-sweep|$sweep NAMES RANGE||-n"
  "fping defaults|fping -a NAMES -g SPAN|-d -A|"
  "fping tuned (-r 0 -t 500 -i 0.1)|fping -a NAMES -r 0 -t 500 -i 0.1 -g SPAN|-d -A|"
  "fping at our time-out (-r 0 -t 1000 -i 0.1)|fping -a NAMES -r 0 -t 1000 -i 0.1 -g SPAN|-d -A|"
  "nmap -sn -PE defaults|nmap -sn -PE NAMES -oG - CIDR||-n"
  "nmap -sn -PE at our time-out (--max-retries 0, rtt 1000ms)|nmap -sn -PE NAMES --max-retries 0 --initial-rtt-timeout 1000ms --max-rtt-timeout 1000ms -oG - CIDR||-n"
)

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
  echo "| preset | tool | names | wall s | runs | found | missed | invented | peak MB | ours / peer |"
  echo "|---|---|---|---|---|---|---|---|---|---|"
} > "$table"
cat "$table"

for preset in $presets; do
  bench_up "$preset"
  range=$(cat "$bench_dir/range")
  cidr=$(bench_cidr "$preset")
  declare -A ours=()
  for variant in "${variants[@]}"; do
    IFS='|' read -r label template names_on names_off <<< "$variant"
    for names in off on; do
      flag=$names_off
      [ "$names" = on ] && flag=$names_on
      command=${template//NAMES/$flag}
      command=${command//CIDR/$cidr}
      command=${command//RANGE/$range}
      command=${command//SPAN/${range/-/ }}
      times=()
      peak=0
      for ((i = 0; i < runs; i++)); do
        # shellcheck disable=SC2086  # the command is split into words on purpose
        bench_run "$limit" $command
        times+=("$run_seconds")
        [ "$run_kb" -gt "$peak" ] && peak=$run_kb
        [[ "$run_seconds" == ">"* ]] && break
        awk -v t="$run_seconds" 'BEGIN { exit !(t > 30) }' && break
      done
      extract_addresses "$label" > "$bench_work/addresses"
      bench_compare "$bench_work/addresses"
      median=$(bench_median "${times[@]}")
      ratio=-
      if [ "$label" = vantrel-sweep ]; then
        ours[$names]=$median
      elif [[ "$median" == ">"* ]]; then
        ratio="< $(echo "scale=3; ${ours[$names]} / ${median#>}" | bc)"
      else
        ratio=$(echo "scale=3; ${ours[$names]} / $median" | bc)
      fi
      line=$(printf '| %s | %s | %s | %s | %s | %s | %s | %s | %.1f | %s |' "$preset" "$label" "$names" "$median" \
        "${times[*]}" "$found" "$missed" "$invented" "$(echo "$peak / 1024" | bc -l)" "$ratio")
      echo "$line" | tee -a "$table"
    done
  done
  unset ours
done

# Rows of presets not run this time stay as an earlier run wrote them, and so does the section
# that bench/lossy-bench.sh writes.
results="$bench_root/bench/RESULTS.md"
kept="$bench_work/kept.md"
lossy="$bench_work/lossy-section.md"
: > "$kept"
: > "$lossy"
if [ -f "$results" ]; then
  sed -n '/<!-- lossy-bench -->/,/<!-- \/lossy-bench -->/p' "$results" > "$lossy"
  for preset in r24 r16 r16none onlink20; do
    [[ " $presets " == *" $preset "* ]] ||
      sed '/<!-- lossy-bench -->/,$d' "$results" | grep -F "| $preset |" >> "$kept" || true
  done
fi
# Sections that other benchmark scripts keep in the file ("## " headings) stay as they are.
others="$bench_work/others.md"
: > "$others"
[ -f "$results" ] && awk '/^## / { keep = 1 } keep' "$results" > "$others"
{
  echo "# Benchmark results"
  echo
  echo "Written by bench/peer-bench.sh; last run $(date -u '+%Y-%m-%d %H:%M UTC') for: $presets."
  echo "Rows of other presets come from an earlier run of the script on the same machine."
  echo
  echo "Machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) CPUs,"
  echo "$(free -m | awk '/Mem:/ { print $2 }') MB memory, kernel $(uname -r), $(. /etc/os-release && echo "$PRETTY_NAME")."
  echo "Tools: $(fping -v 2>&1 | head -1), $(nmap --version | head -1)."
  echo
  echo "Every sweep ran in the scanner namespace of a testbed from scripts/testbed.sh (no route out;"
  echo "hosts in 198.18.0.0/15 behind a veth; names from the namespace's own hosts file, with a"
  echo "resolver address where nothing listens). Presets: r24 = a /24 with 40 live, r16 = a /16 with"
  echo "1,000 live (100 named), r16none = a /16 with none, onlink20 = scanner and hosts on one /20"
  echo "(200 hosts plus the scanner's own address), so every neighbour must be resolved."
  echo
  echo "Wall time is the median of $runs runs (runs over 30 s were done once; \">$limit\" = stopped"
  echo "after $limit s; its counts are what it had printed by then). Found / missed / invented are"
  echo "against the true live set. \"ours / peer\" is"
  echo "vantrel-sweep's median time (same names setting) divided by the peer's."
  echo
  head -n 2 "$table"
  for preset in r24 r16 r16none onlink20; do
    grep -hF "| $preset |" "$kept" "$table" || true
  done
  if [ -s "$others" ]; then
    echo
    sed '/<!-- lossy-bench -->/,/<!-- \/lossy-bench -->/d' "$others"
  fi
  if [ -s "$lossy" ]; then
    echo
    cat "$lossy"
  fi
} > "$results"
echo
echo "Written to bench/RESULTS.md"
