#!/usr/bin/env bash
# Lossy links, in one run: vantrel-sweep beside nmap and fping on testbeds whose hosts namespace
# drops one in ten of the echo requests it receives ("requests"), or also one in ten of the echo
# replies it sends ("both"); then what asking again costs where nothing is lost. Prints the tables
# and, after a complete run, writes them into the "lossy-bench" section of bench/RESULTS.md.
#   bench/lossy-bench.sh [--ours-only] [BUILD_DIR]      (default: build-bench; needs root)
# --ours-only runs only vantrel-sweep's rows, for before/after comparisons; like a run of fewer
# presets, it prints its tables and leaves RESULTS.md alone.
# Environment: RUNS (default 5; a peer whose first run takes over 30 s runs once), LIMIT (seconds a
# run may take before it is stopped, default 60), LOSSY_PRESETS (default "r24 r16"), CLEAN_PRESETS
# (the presets swept without loss, default "r16none r16 onlink20"), HELPER (1, with --ours-only:
# vantrel-sweep runs as nobody through vantrel-icmp-helper, see bench-lib.sh).
#
# Peers: nmap -sn -PE -n at its defaults (one retry); fping at its defaults (three retries), with
# one retry (-r 1 -i 0.1 -t 500), and tuned for speed without retries (-r 0 -t 500 -i 0.1). fping
# at its defaults is left out on the /16, where it needs over ten minutes.
set -uo pipefail
source "$(dirname "$0")/bench-lib.sh"

ours_only=no
[ "${1:-}" = --ours-only ] && { ours_only=yes; shift; }
[ "$bench_helper" = 1 ] && [ "$ours_only" != yes ] && { echo "HELPER=1 goes with --ours-only" >&2; exit 2; }
"$bench_root/scripts/install-deps.sh" fping nmap nftables time bc >/dev/null
build=${1:-$bench_root/build-bench}
sweep=$(bench_build "$build") || { echo "build failed" >&2; exit 1; }
sweep=$(bench_sweep_command "$sweep") || { echo "no helper with cap_net_raw for HELPER=1" >&2; exit 1; }
runs=${RUNS:-5}
limit=${LIMIT:-60}
lossy_presets=${LOSSY_PRESETS:-r24 r16}
clean_presets=${CLEAN_PRESETS:-r16none r16 onlink20}

# label | command with CIDR / RANGE / SPAN placeholders | presets it runs on | exit statuses of a
# complete sweep (fping exits 1 when some address did not answer)
variants=(
  "vantrel-sweep (-R 3, default)|$sweep -n RANGE|r24 r16|0"
  "vantrel-sweep -R 2|$sweep -n -R 2 RANGE|r24 r16|0"
  "vantrel-sweep -R 0|$sweep -n -R 0 RANGE|r24 r16|0"
  "nmap -sn -PE -n|nmap -sn -PE -n -oG - CIDR|r24 r16|0 limit"
  "fping defaults|fping -a -g SPAN|r24|0 1 limit"
  "fping -r 1 -i 0.1 -t 500|fping -a -r 1 -i 0.1 -t 500 -g SPAN|r24 r16|0 1 limit"
  "fping -r 0 -t 500 -i 0.1|fping -a -r 0 -t 500 -i 0.1 -g SPAN|r24 r16|0 1 limit"
)
[ "$ours_only" = yes ] && variants=("${variants[@]:0:3}")

extract_addresses() {  # label
  case "$1" in
    vantrel-sweep*) tail -n +2 "$bench_work/out" | cut -d, -f1 ;;
    fping*) awk '{ print $1 }' "$bench_work/out" ;;
    nmap*) awk '/Status: Up/ { print $2 }' "$bench_work/out" ;;
  esac
}

# Runs one variant RUNS times on the current testbed; sets median, times, found_total,
# invented_total, done_runs, live_count.
measure() {  # what command statuses
  local what=$1 command=$2 statuses=$3 i
  times=()
  found_total=0
  invented_total=0
  done_runs=0
  live_count=$(wc -l < "$bench_dir/live")
  for ((i = 0; i < runs; i++)); do
    # Each run starts as a first sweep would: the scanner's kernel knows no neighbour yet.
    ip netns exec "$(cat "$bench_dir/scanner")" ip neigh flush all
    # shellcheck disable=SC2086  # the command is split into words on purpose
    bench_run "$limit" $command
    # shellcheck disable=SC2086
    bench_check_status "$what" $statuses
    extract_addresses "$label" > "$bench_work/addresses"
    bench_compare "$bench_work/addresses"
    times+=("$run_seconds")
    found_total=$((found_total + found))
    invented_total=$((invented_total + invented))
    done_runs=$((done_runs + 1))
    [[ "$run_seconds" == ">"* ]] && break
    awk -v t="$run_seconds" 'BEGIN { exit !(t > 30) }' && break
  done
  median=$(bench_median "${times[@]}")
}

percent() {  # found live-per-run runs
  echo "scale=2; 100 * $1 / ($2 * $3)" | bc
}

lossy="$bench_work/lossy.md"
{
  echo "| preset | loss | tool | wall s (median) | runs | found | invented |"
  echo "|---|---|---|---|---|---|---|"
} > "$lossy"
summary="$bench_work/summary.md"
: > "$summary"
cat "$lossy"

for preset in $lossy_presets; do
  bench_up "$preset"
  range=$(cat "$bench_dir/range")
  cidr=$(bench_cidr "$preset")
  for loss in requests both; do
    "$testbed" loss "$bench_name" "$loss"
    fastest_peer=""
    fastest_label=""
    ours=""
    for variant in "${variants[@]}"; do
      IFS='|' read -r label template presets statuses <<< "$variant"
      [[ " $presets " == *" $preset "* ]] || continue
      command=${template//CIDR/$cidr}
      command=${command//RANGE/$range}
      command=${command//SPAN/${range/-/ }}
      measure "$preset, $loss, $label" "$command" "$statuses"
      line=$(printf '| %s | %s | %s | %s | %s | %s of %s (%s %%) | %s |' "$preset" "$loss" "$label" "$median" \
        "${times[*]}" "$found_total" "$((live_count * done_runs))" "$(percent "$found_total" "$live_count" "$done_runs")" \
        "$invented_total")
      echo "$line" | tee -a "$lossy"
      case "$label" in
        "vantrel-sweep (-R 3, default)") ours=$median ;;
        vantrel-sweep*) ;;
        *)
          value=${median#>}
          if [ -z "$fastest_peer" ] || awk -v a="$value" -v b="$fastest_peer" 'BEGIN { exit !(a < b) }'; then
            fastest_peer=$value
            fastest_label=$label
            [[ "$median" == ">"* ]] && fastest_peer=">$value"
          fi ;;
      esac
    done
    [ -n "$fastest_label" ] &&
      echo "- $preset, loss of $loss: vantrel-sweep $ours s; fastest peer $fastest_label $fastest_peer s" \
        "(peer's time / ours: $(bench_ratio "${fastest_peer#>}" "$ours" 1))" >> "$summary"
  done
  "$testbed" loss "$bench_name" none
done

# Where nothing is lost: what the retries cost (a silent /16 waits for them), and the on-link /20
# (ARP asked again too), also with one in ten of the ARP and echo requests and replies dropped.
clean="$bench_work/clean.md"
{
  echo "| preset | loss | retries | wall s (median) | runs | found | invented |"
  echo "|---|---|---|---|---|---|---|"
} > "$clean"
for preset in $clean_presets; do
  bench_up "$preset"
  range=$(cat "$bench_dir/range")
  losses="none"
  [ "$preset" = onlink20 ] && losses="none both"
  for loss in $losses; do
    shown=$loss
    [ "$loss" = none ] || { "$testbed" loss "$bench_name" "$loss" arp; shown="both, ARP too"; }
    declare -A medians=()
    for retries in 3 0; do
      label=vantrel-sweep
      measure "$preset, loss $loss, -R $retries" "$sweep -n -R $retries $range" 0
      medians[$retries]=$median
      line=$(printf '| %s | %s | %s | %s | %s | %s of %s | %s |' "$preset" "$shown" "$retries" \
        "$median" "${times[*]}" "$found_total" "$((live_count * done_runs))" "$invented_total")
      echo "$line" | tee -a "$clean"
    done
    echo "- $preset, loss $shown: -R 3 (default) takes $(awk -v a="${medians[3]}" -v b="${medians[0]}" 'BEGIN { printf "%.2f", a - b }') s more than -R 0" >> "$summary"
    unset medians
  done
done

echo
cat "$summary"

if [ "$ours_only" = yes ] || [ "$lossy_presets" != "r24 r16" ] || [ "$clean_presets" != "r16none r16 onlink20" ]; then
  echo
  echo "A partial run (--ours-only or fewer presets): bench/RESULTS.md left as it was."
  bench_finish
  exit
fi

section="$bench_work/section.md"
{
  echo "## Lossy links"
  echo
  bench_provenance bench/lossy-bench.sh
  echo
  echo "The hosts namespace drops one in ten of the echo requests it receives (nftables"
  echo "\`numgen random mod 10 0 drop\`; \"requests\"), or also one in ten of the echo replies it sends"
  echo "(\"both\": about 19 % of round trips fail). Names off. Found counts the true live hosts listed,"
  echo "summed over the runs; invented counts listed addresses that are not live. Every run starts with"
  echo "the scanner's neighbour table empty, as a first sweep would. A peer whose first run took over"
  echo "30 s ran once; \">$limit\" means it was stopped after $limit s (fping at its defaults needs over"
  echo "ten minutes for the /16 and is left out there)."
  echo
  cat "$lossy"
  echo
  echo "Without loss, and on the on-link /20 with one in ten of the ARP and echo requests and replies"
  echo "dropped (there the kernel's own ARP for each echo is lost as often):"
  echo
  cat "$clean"
  echo
  echo "From the tables above:"
  echo
  cat "$summary"
} > "$section"
bench_write_section lossy-bench "$section"
