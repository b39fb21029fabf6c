#!/usr/bin/env bash
# Builds the tests of the echo engine, the name service and the scan with ThreadSanitizer into
# build-tsan/ and runs them: the logic tests directly, the live tests inside an isolated namespace
# testbed (root needed, as in CI). Any report fails the run. scripts/tsan.supp holds the
# suppressions, each with its reason.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DVANTREL_TSAN=ON -DVANTREL_BUILD_UI=OFF >/dev/null
nice -n 10 cmake --build build-tsan -j 2 --target net_echo_tests net_echo_live_tests name_resolver_tests name_service_tests \
  name_lookup_live_tests scan_tests

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 history_size=4 suppressions=$PWD/scripts/tsan.supp"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo --preserve-env=TSAN_OPTIONS)
failed=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# A test that skipped, or is disabled, did not run under ThreadSanitizer: that fails the run as it
# does under ctest. GoogleTest 1.12 marks them "[  SKIPPED ]" and "[ DISABLED ]", and counts
# disabled tests in a closing "YOU HAVE N DISABLED TESTS".
run() {
  if "$@" > "$log" 2>&1 && ! grep -qE '^\[ *(SKIPPED|DISABLED) *\]|YOU HAVE [0-9]+ DISABLED' "$log"; then
    echo "$*: $(grep -E '^\[  PASSED  \]' "$log" | tail -n 1)"
  else
    cat "$log"
    echo "FAIL: $*"
    failed=1
  fi
}
run build-tsan/bin/net_echo_tests
run build-tsan/bin/name_resolver_tests
run build-tsan/bin/scan_tests
for live in net_echo_live_tests name_service_tests name_lookup_live_tests; do
  run "${sudo_cmd[@]}" tests/testbed/testbed-run.sh isolated build-tsan/bin/$live
done
exit $failed
