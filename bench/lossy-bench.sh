#!/usr/bin/env bash
# Lossy links, in one run: vantrel-sweep beside nmap and fping on testbeds whose hosts namespace
# drops one in ten of the echo requests it receives ("requests"), or also one in ten of the echo
# replies it sends ("both"); then what asking again costs where nothing is lost. Prints the tables
# and writes them into bench/RESULTS.md (between the "lossy-bench" markers).
#   bench/lossy-bench.sh [BUILD_DIR]      (default: build-bench; needs root)
# Environment: RUNS (default 5; a peer whose first run takes over 30 s runs once), LIMIT (seconds a
# run may take before it is stopped, default 60).
#
# Peers: nmap -sn -PE -n at its defaults (one retry); fping at its defaults (three retries), with
# one retry (-r 1 -i 0.1 -t 500), and tuned for speed without retries (-r 0 -t 500 -i 0.1). fping
# at its defaults is left out on the /16, where it needs over ten minutes.
set -uo pipefail
source "$(dirname "$0")/bench-lib.sh"

"$bench_root/scripts/install-deps.sh" fping nmap nftables time bc >/dev/null
build=${1:-$bench_root/build-bench}
sweep=$(bench_build "$build") || { echo "build failed" >&2; exit 1; }
runs=${RUNS:-5}
limit=${LIMIT:-60}
started=$(date -u '+%Y-%m-%d %H:%M')

# label | command with CIDR / RANGE / SPAN placeholders | presets it runs on
variants=(
  "vantrel-sweep (-R 3, default)|$sweep -n RANGE|r24 r16"
  "vantrel-sweep -R 2|$sweep -n -R 2 RANGE|r24 r16"
  "vantrel-sweep -R 0|$sweep -n -R 0 RANGE|r24 r16"
  "nmap -sn -PE -n|nmap -sn -PE -n -oG - CIDR|r24 r16"
  "fping defaults|fping -a -g SPAN|r24"
  "fping -r 1 -i 0.1 -t 500|fping -a -r 1 -i 0.1 -t 500 -g SPAN|r24 r16"
  "fping -r 0 -t 500 -i 0.1|fping -a -r 0 -t 500 -i 0.1 -g SPAN|r24 r16"
)

extract_addresses() {  # label
  case "$1" in
    vantrel-sweep*) tail -n +2 "$bench_work/out" | cut -d, -f1 ;;
    fping*) awk '{ print $1 }' "$bench_work/out" ;;
    nmap*) awk '/Status: Up/ { print $2 }' "$bench_work/out" ;;
  esac
}

# Runs one variant RUNS times on the current testbed; sets median, times, found_total,
# invented_total, done_runs, live_count.
measure() {  # command
  local command=$1 i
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
    extract_addresses "$label" > "$bench_work/addresses"
    bench_compare "$bench_work/addresses"
    times+=("$run_seconds")
    found_total=$((found_total + found - invented))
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

for preset in r24 r16; do
  bench_up "$preset"
  range=$(cat "$bench_dir/range")
  cidr=$(bench_cidr "$preset")
  for loss in requests both; do
    "$testbed" loss "$bench_name" "$loss"
    fastest_peer=""
    fastest_label=""
    ours=""
    for variant in "${variants[@]}"; do
      IFS='|' read -r label template presets <<< "$variant"
      [[ " $presets " == *" $preset "* ]] || continue
      command=${template//CIDR/$cidr}
      command=${command//RANGE/$range}
      command=${command//SPAN/${range/-/ }}
      measure "$command"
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
    echo "- $preset, loss of $loss: vantrel-sweep $ours s; fastest peer $fastest_label $fastest_peer s" \
      "(peer's time / ours: $(echo "scale=1; ${fastest_peer#>} / $ours" | bc | sed 's/^\./0./'))" >> "$summary"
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
for preset in r16none r16 onlink20; do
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
      measure "$sweep -n -R $retries $range"
      medians[$retries]=$median
      line=$(printf '| %s | %s | %s | %s | %s | %s of %s | %s |' "$preset" "$shown" "$retries" \
        "$median" "${times[*]}" "$found_total" "$((live_count * done_runs))" "$invented_total")
      echo "$line" | tee -a "$clean"
    done
    [ "$preset" = r16none ] &&
      echo "- silent /16 without loss: -R 3 (default) takes $(echo "${medians[3]} - ${medians[0]}" | bc | sed 's/^\./0./') s more than -R 0" >> "$summary"
    unset medians
  done
done

echo
cat "$summary"

results="$bench_root/bench/RESULTS.md"
section="$bench_work/section.md"
{
  echo "<!-- lossy-bench -->"
  echo "## Lossy links"
  echo
  echo "Written by bench/lossy-bench.sh, all rows in one run ($started to $(date -u '+%H:%M UTC')) on the machine"
  echo "above (load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)). The hosts namespace drops one in ten"
  echo "of the echo requests it receives (nftables \`numgen random mod 10 0 drop\`; \"requests\"), or also one"
  echo "in ten of the echo replies it sends (\"both\": about 19 % of round trips fail). Names off. Found counts"
  echo "the true live hosts listed, summed over the runs (40 live per /24 run, 1,000 per /16 run); invented"
  echo "counts listed addresses that are not live. Every run starts with the scanner's neighbour table"
  echo "empty, as a first sweep would. A peer whose first run took over 30 s ran once; \">$limit\""
  echo "means it was stopped after $limit s (fping at its defaults needs over ten minutes for the /16 and is left out there)."
  echo
  cat "$lossy"
  echo
  cat "$summary"
  echo
  echo "Without loss, and on the on-link /20 with one in ten of the ARP and echo requests and replies"
  echo "dropped (there the kernel's own ARP for each echo is lost as often):"
  echo
  cat "$clean"
  echo "<!-- /lossy-bench -->"
} > "$section"
if [ -f "$results" ] && grep -q '<!-- lossy-bench -->' "$results"; then
  awk -v file="$section" '
    /<!-- lossy-bench -->/ { while ((getline line < file) > 0) print line; skip = 1; next }
    /<!-- \/lossy-bench -->/ { skip = 0; next }
    !skip { print }' "$results" > "$bench_work/results.new"
  cp "$bench_work/results.new" "$results"
else
  { echo; cat "$section"; } >> "$results"
fi
echo
echo "Written to bench/RESULTS.md"
