#!/usr/bin/env bash
# vantrel-sweep alone on each testbed preset, at its defaults (Release build): the vantrel-sweep
# rows of bench/peer-bench.sh, for before/after comparisons. Prints the table; writes nothing.
#   bench/engine-bench.sh [BUILD_DIR]      (default: build-bench; needs root)
# Environment: PRESETS, RUNS, LIMIT as for bench/peer-bench.sh.
exec "$(dirname "$0")/peer-bench.sh" --ours-only "$@"
