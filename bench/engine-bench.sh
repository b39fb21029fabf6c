#!/usr/bin/env bash
# Sweeps each testbed preset with vantrel-sweep at its default settings (Release build) and
# prints wall time (median of RUNS), hosts found / missed / invented against the true live set,
# whether the output matches the expected list exactly (names included), and peak memory.
#   bench/engine-bench.sh [BUILD_DIR]      (default: build-bench; needs root)
# Environment: PRESETS (default "r24 r16 r16none onlink20"), RUNS (default 3).
set -uo pipefail
source "$(dirname "$0")/bench-lib.sh"

"$bench_root/scripts/install-deps.sh" time bc >/dev/null
build=${1:-$bench_root/build-bench}
sweep=$(bench_build "$build") || { echo "build failed" >&2; exit 1; }
presets=${PRESETS:-r24 r16 r16none onlink20}
runs=${RUNS:-3}

echo "vantrel-sweep engine benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs, kernel $(uname -r)"
echo "defaults: $("$sweep" --help | X"
echo
echo "| preset | names | wall s (median of $runs) | runs | found | missed | invented | exact list | peak MB |"
echo "|---|---|---|---|---|---|---|---|---|"
for preset in $presets; do
  bench_up "$preset"
  range=$(cat "$bench_dir/range")
  for names in on off; do
    flags=()
    [ "$names" = off ] && flags=(-n)
    times=()
    peak=0
    for ((i = 0; i < runs; i++)); do
      bench_run 600 "$sweep" "${flags[@]}" "$range"
      times+=("$run_seconds")
      [ "$run_kb" -gt "$peak" ] && peak=$run_kb
    done
    tail -n +2 "$bench_work/out" | cut -d, -f1 > "$bench_work/addresses"
    bench_compare "$bench_work/addresses"
    exact=-
    if [ "$names" = on ]; then
      cmp -s "$bench_work/out" "$bench_dir/expected.csv" && exact=yes || exact=NO
    fi
    printf '| %s | %s | %s | %s | %s | %s | %s | %s | %.1f |\n' "$preset" "$names" "$(bench_median "${times[@]}")" \
      "${times[*]}" "$found" "$missed" "$invented" "$exact" "$(echo "$peak / 1024" | bc -l)"
  done
done
