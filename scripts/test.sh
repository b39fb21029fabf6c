#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and runs
# every test; then fuzzes each fuzz target for FUZZ_SECONDS (scripts/fuzz.sh) and runs the engine
# and scan tests under ThreadSanitizer (scripts/tsan.sh). The network tests need root (they build
# network namespaces); CI runs as root. A skipped test fails the run unless tests/allowed-skips.txt
# lists it with its reason (scripts/check-skips.sh). Every stage runs; the status says whether all
# passed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh --sanitize
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo --preserve-env=QT_QPA_PLATFORM,ASAN_OPTIONS,UBSAN_OPTIONS)
failed=()
junit="$PWD/build-sanitize/Testing/ctest-junit.xml"
"${sudo_cmd[@]}" rm -f "$junit"
"${sudo_cmd[@]}" ctest --test-dir build-sanitize --output-on-failure --no-tests=error -j 2 --timeout 900 -LE exclusive \
  --output-junit "$junit" || failed+=(ctest)
# ctest passes a run with skipped tests; no skip goes unseen or unexplained.
scripts/check-skips.sh build-sanitize "$junit" || failed+=(skips)
# Tests labelled "exclusive" fill what every namespace of the machine shares (the kernel's
# neighbour table): one at a time, after the others.
junit_exclusive="$PWD/build-sanitize/Testing/ctest-junit-exclusive.xml"
"${sudo_cmd[@]}" rm -f "$junit_exclusive"
"${sudo_cmd[@]}" ctest --test-dir build-sanitize --output-on-failure --no-tests=error -j 1 --timeout 900 -L exclusive \
  --output-junit "$junit_exclusive" || failed+=(ctest-exclusive)
scripts/check-skips.sh build-sanitize "$junit_exclusive" || failed+=(skips-exclusive)
# The Debian package: built in build-package/ and checked without installing it.
scripts/check-package.sh || failed+=(package)
scripts/fuzz.sh || failed+=(fuzz)
scripts/tsan.sh || failed+=(tsan)
[ ${#failed[@]} -eq 0 ] || { echo "failed: ${failed[*]}" >&2; exit 1; }
