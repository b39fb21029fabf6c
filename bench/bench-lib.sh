# Shared parts of the benchmark scripts (sourced). Needs root: every sweep runs in the scanner
# namespace of a testbed built by scripts/testbed.sh, so no probe leaves the machine.

bench_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
testbed="$bench_root/scripts/testbed.sh"
bench_name="vb$$r$RANDOM"
bench_work=$(mktemp -d)
bench_dir=""

bench_cleanup() {
  "$testbed" down "$bench_name" >/dev/null 2>&1 || true
  rm -rf "$bench_work"
}
trap bench_cleanup EXIT
trap 'exit 130' INT TERM

# Builds vantrel-sweep (Release) into the given folder and prints the program's path.
bench_build() {
  local build=$1
  cmake -S "$bench_root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVANTREL_BUILD_UI=OFF \
    -DVANTREL_BUILD_TESTS=OFF > "$bench_work/build.log" 2>&1 &&
    cmake --build "$build" -j2 --target vantrel-sweep >> "$bench_work/build.log" 2>&1 ||
    { cat "$bench_work/build.log" >&2; return 1; }
  echo "$build/bin/vantrel-sweep"
}

bench_up() {  # preset
  "$testbed" down "$bench_name" >/dev/null 2>&1 || true
  bench_dir=$("$testbed" up "$bench_name" "$1")
}

# Runs a command in the scanner namespace under /usr/bin/time, with an upper limit in seconds.
# Output goes to $bench_work/out; sets run_seconds, run_kb, run_status.
bench_run() {  # limit command...
  local limit=$1
  shift
  /usr/bin/time -f "%e %M" -o "$bench_work/time" \
    timeout -s INT "$limit" ip netns exec "$(cat "$bench_dir/scanner")" "$@" > "$bench_work/out" 2> "$bench_work/err"
  run_status=$?
  read -r run_seconds run_kb < <(tail -n 1 "$bench_work/time")
  [ "$run_status" -eq 124 ] && run_seconds=">$limit"
  return 0
}

# Addresses (one a line) compared with the true live set: sets found, missed, invented.
bench_compare() {  # file-of-found-addresses
  sort -u "$1" > "$bench_work/found.sorted"
  sort -u "$bench_dir/live" > "$bench_work/live.sorted"
  found=$(wc -l < "$bench_work/found.sorted")
  missed=$(comm -23 "$bench_work/live.sorted" "$bench_work/found.sorted" | wc -l)
  invented=$(comm -13 "$bench_work/live.sorted" "$bench_work/found.sorted" | wc -l)
}

# The preset's range as a CIDR block, for tools that take one.
bench_cidr() {
  case "$1" in
    r24) echo 198.18.1.0/24 ;;
    r16 | r16none) echo 198.18.0.0/16 ;;
    onlink20) echo 198.18.16.0/20 ;;
  esac
}

# Median of numbers given as arguments (values like ">600" sort last).
bench_median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
