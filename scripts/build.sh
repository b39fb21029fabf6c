#!/usr/bin/env bash
# Configures and builds into build/ (or build-sanitize/ with --sanitize): every target, or only
# the targets named after the options (scripts/run.sh builds only the programs).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${1:-}" = "--sanitize" ]; then
  build_dir=build-sanitize
  options=(-DCMAKE_BUILD_TYPE=Debug -DVANTREL_SANITIZE=ON)
  shift
fi
[ "${CI:-}" = "true" ] && options+=(-DVANTREL_WERROR=ON)
targets=()
for target in "$@"; do targets+=(--target "$target"); done

cmake -S . -B "$build_dir" "${options[@]}" >/dev/null
cmake --build "$build_dir" -j "$(nproc)" "${targets[@]}"
