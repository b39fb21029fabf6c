# Shared parts of the benchmark scripts (sourced). Needs root: every sweep runs in the scanner
# namespace of a testbed built by tests/testbed/testbed.sh, so no probe leaves the machine.
#
# Every figure in bench/RESULTS.md is written by the script that measured it, in a section of its
# own between "<!-- NAME -->" and "<!-- /NAME -->" (bench_write_section), headed by where and when
# it was measured (bench_provenance). A script writes its section only after a complete run in
# which every run ended as expected; otherwise it prints its tables and leaves the file alone.

bench_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
testbed="$bench_root/tests/testbed/testbed.sh"
# shellcheck source=../tests/testbed/testbed-checks.sh
source "$bench_root/tests/testbed/testbed-checks.sh"  # copy_with_capable_helper
bench_results="$bench_root/bench/RESULTS.md"
bench_name="vb$$r$RANDOM"
bench_work=$(mktemp -d)
bench_dir=""
bench_failures=()
bench_started=$(date -u '+%Y-%m-%d %H:%M')
bench_load_start=$(cut -d' ' -f1-3 /proc/loadavg)
# The commit measured, taken when the run starts; changes not committed to what the benchmarks
# build (anything but the tests and the documents) are said too.
bench_commit=$(git -C "$bench_root" rev-parse --short HEAD 2>/dev/null || echo unknown)
[ -n "$(git -C "$bench_root" status --porcelain --untracked-files=no -- . ':!tests' ':!docs' ':!*.md' 2>/dev/null)" ] &&
  bench_commit="$bench_commit with uncommitted changes"

# HELPER=1 (with --ours-only): vantrel-sweep runs as an ordinary user (nobody) in the scanner
# namespace, whose net.ipv4.ping_group_range "1 0" opens no datagram ICMP socket to anyone, and
# probes through a copy of vantrel-icmp-helper given cap_net_raw+ep beside a copy of it: as an
# installed program run without root does.
bench_helper=${HELPER:-0}
bench_helper_bin="$bench_work/helper-bin"

bench_cleanup() {
  "$testbed" down "$bench_name" >/dev/null 2>&1 || true
  mountpoint -q "$bench_helper_bin" 2>/dev/null && umount "$bench_helper_bin"
  rm -rf "$bench_work"
}
trap bench_cleanup EXIT
trap 'exit 130' INT TERM

# Builds vantrel-sweep (Release) into the given folder and prints the program's path.
bench_build() {
  local build=$1
  cmake -S "$bench_root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVANTREL_BUILD_UI=OFF \
    -DVANTREL_BUILD_TESTS=OFF > "$bench_work/build.log" 2>&1 &&
    cmake --build "$build" -j2 --target vantrel-sweep $([ "$bench_helper" = 1 ] && echo vantrel-icmp-helper) \
      >> "$bench_work/build.log" 2>&1 ||
    { cat "$bench_work/build.log" >&2; return 1; }
  echo "$build/bin/vantrel-sweep"
}

bench_up() {  # preset
  "$testbed" down "$bench_name" >/dev/null 2>&1 || true
  bench_dir=$("$testbed" up "$bench_name" "$1") || { echo "testbed $1 did not come up" >&2; exit 1; }
  if [ "$bench_helper" = 1 ]; then
    ip netns exec "$(cat "$bench_dir/scanner")" sysctl -qw net.ipv4.ping_group_range="1 0"
  fi
}

# With HELPER=1: copies the built vantrel-sweep and vantrel-icmp-helper into a folder of their
# own (a tmpfs when the work folder's file system keeps no file capabilities), gives the helper
# cap_net_raw+ep, and prints the command that runs the copy as nobody; otherwise prints the
# program's path as it is.
bench_sweep_command() {  # path-of-vantrel-sweep
  local sweep=$1
  if [ "$bench_helper" != 1 ]; then
    echo "$sweep"
    return
  fi
  chmod 755 "$bench_work"
  copy_with_capable_helper "$bench_helper_bin" "$(dirname "$sweep")/vantrel-icmp-helper" "$sweep" || return 1
  echo "setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all $bench_helper_bin/vantrel-sweep"
}

# Runs a command in the scanner namespace under /usr/bin/time, with an upper limit in seconds
# (then stopped with SIGINT, as a person would). Output goes to $bench_work/out and err; sets
# run_seconds (">LIMIT" when stopped), run_kb, run_status.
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

# Whether the last bench_run ended as the tool ends after a complete sweep: one of the given exit
# statuses, or, where "limit" is among them (a peer that may take longer than the limit; its row
# then says ">LIMIT"), stopped at the limit. Anything else is recorded as a failure (and shown),
# and the script will not write its section: our own sweep stopped at the limit is a failure.
bench_check_status() {  # what allowed-status-or-"limit"...
  local what=$1 status
  shift
  for status in "$@"; do
    [ "$status" = limit ] && [ "$run_status" -eq 124 ] && return 0
    [ "$status" != limit ] && [ "$run_status" -eq "$status" ] && return 0
  done
  [ "$run_status" -eq 124 ] && { bench_failures+=("$what: stopped at the limit"); echo "FAILED: $what: stopped at the limit" >&2; return 1; }
  bench_failures+=("$what: exit status $run_status")
  echo "FAILED: $what: exit status $run_status; its standard error:" >&2
  head -n 5 "$bench_work/err" >&2
  return 1
}

# Addresses (one a line) compared with the true live set: sets found (true live hosts listed),
# missed, invented.
bench_compare() {  # file-of-found-addresses
  sort -u "$1" > "$bench_work/found.sorted"
  sort -u "$bench_dir/live" > "$bench_work/live.sorted"
  found=$(comm -12 "$bench_work/live.sorted" "$bench_work/found.sorted" | wc -l)
  missed=$(comm -23 "$bench_work/live.sorted" "$bench_work/found.sorted" | wc -l)
  invented=$(comm -13 "$bench_work/live.sorted" "$bench_work/found.sorted" | wc -l)
}

# The preset's range as a CIDR block, for tools that take one.
bench_cidr() {
  case "$1" in
    r24) echo 198.18.1.0/24 ;;
    r16 | r16none) echo 198.18.0.0/16 ;;
    onlink20 | onlink20many) echo 198.18.16.0/20 ;;
  esac
}

# Median of numbers given as arguments (values like ">600" sort last).
bench_median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

# a / b with the given number of decimals and a leading zero ("0.5", not ".5").
bench_ratio() {  # a b decimals
  awk -v a="$1" -v b="$2" -v d="$3" 'BEGIN { printf "%.*f\n", d, a / b }'
}

# Where and when the section's figures were measured: the commit, the times, the machine and its
# load (the load averages at the start and at the end of the run).
bench_provenance() {  # script
  echo "Written by $1 from commit $bench_commit, in one run from $bench_started to $(date -u '+%H:%M UTC')."
  echo "Machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) CPUs," \
    "$(free -m | awk '/Mem:/ { print $2 }') MB memory, kernel $(uname -r), $(. /etc/os-release && echo "$PRETTY_NAME");" \
    "load average $bench_load_start at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end."
}

# Replaces the section NAME of bench/RESULTS.md (between its markers) with the file's text, or
# appends it when the file has no such section yet. Refuses when a run failed.
bench_write_section() {  # name file
  local name=$1 file=$2
  if [ ${#bench_failures[@]} -gt 0 ]; then
    echo >&2
    echo "Not written to bench/RESULTS.md: ${#bench_failures[@]} run(s) failed:" >&2
    printf '  %s\n' "${bench_failures[@]}" >&2
    return 1
  fi
  local section="$bench_work/section-$name.md"
  { echo "<!-- $name -->"; cat "$file"; echo "<!-- /$name -->"; } > "$section"
  if [ -f "$bench_results" ] && grep -qxF "<!-- $name -->" "$bench_results"; then
    awk -v file="$section" -v start="<!-- $name -->" -v end="<!-- /$name -->" '
      $0 == start { while ((getline line < file) > 0) print line; skip = 1; next }
      $0 == end { skip = 0; next }
      !skip { print }' "$bench_results" > "$bench_work/results.new"
    cp "$bench_work/results.new" "$bench_results"
  else
    { [ -s "$bench_results" ] && echo; cat "$section"; } >> "$bench_results"
  fi
  echo
  echo "Written to the \"$name\" section of bench/RESULTS.md"
}

# A bound a figure must keep (names-bench's goals): sets bench_verdict to "within" or "OVER"; an
# OVER is a failure, so the section is not written. (Not called in a subshell: the failure must
# reach bench_failures.)
bench_verdict=""
bench_bound() {  # what within(1|0)
  if [ "$2" = 1 ]; then
    bench_verdict=within
  else
    bench_failures+=("$1: over its bound")
    bench_verdict=OVER
  fi
}

# Exit status of a script: 1 when any run failed.
bench_finish() {
  [ ${#bench_failures[@]} -eq 0 ]
}
