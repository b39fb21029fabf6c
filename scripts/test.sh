#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and runs
# every test. The network tests need root (they build network namespaces); CI runs as root.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh --sanitize
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo --preserve-env=QT_QPA_PLATFORM,ASAN_OPTIONS,UBSAN_OPTIONS)
"${sudo_cmd[@]}" ctest --test-dir build-sanitize --output-on-failure -j 2 --timeout 900
# The Debian package: built in build-package/ and checked without installing it.
scripts/check-package.sh
