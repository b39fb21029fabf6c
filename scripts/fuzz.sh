#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (ASan + UBSan) into build-fuzz/ and runs each
# for FUZZ_SECONDS seconds (default 60) on a copy of its seed corpus from fuzz/corpus/<target>/,
# so the repository is never changed. Prints each target's execution count. A crash, a leak, a
# sanitizer report or a hang (FUZZ_TIMEOUT seconds for one input, default 10) fails the run; the
# input that did it is kept in build-fuzz/crashes/.
#   fuzz.sh [TARGET ...]       (default: every target)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh clang libclang-rt-14-dev

seconds=${FUZZ_SECONDS:-60}
per_input=${FUZZ_TIMEOUT:-10}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(profile_file range_load echo_reply range_entry sweep_arguments name_answers helper_protocol arp_reply)

cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_FUZZ=ON \
  -DVANTREL_BUILD_UI=OFF -DVANTREL_BUILD_TESTS=OFF >/dev/null
nice -n 10 cmake --build build-fuzz -j 2 --target "${targets[@]/#/fuzz_}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p build-fuzz/crashes
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=0
for target in "${targets[@]}"; do
  mkdir -p "$work/$target"
  cp fuzz/corpus/"$target"/* "$work/$target/"
  log="$work/$target.log"
  status=0
  build-fuzz/bin/fuzz_"$target" -max_total_time="$seconds" -timeout="$per_input" -print_final_stats=1 \
    -artifact_prefix="build-fuzz/crashes/$target-" "$work/$target" > "$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [ $status -eq 0 ]; then
    printf '%-16s %12s executions in %s s, corpus %s -> %s inputs\n' "$target" "${runs:-?}" "$seconds" \
      "$(ls fuzz/corpus/"$target" | wc -l)" "$(ls "$work/$target" | wc -l)"
  else
    echo "FAIL: $target (exit status $status); input kept in build-fuzz/crashes/"
    grep -E 'ERROR|rule broken|SUMMARY|runtime error|Test unit written' "$log" | head -n 20
    failed=1
  fi
done
exit $failed
