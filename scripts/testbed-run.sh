#!/usr/bin/env bash
# Runs one command inside the scanner namespace of a fresh testbed and removes the testbed
# afterwards, also when the command fails or is interrupted.
#   testbed-run.sh PRESET COMMAND [ARG ...]
# The command sees VANTREL_TESTBED (the testbed's folder, see testbed.sh).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
[ $# -ge 2 ] || { echo "usage: testbed-run.sh PRESET COMMAND [ARG ...]" >&2; exit 2; }
preset=$1
shift
name="vt$$r$RANDOM"
trap '"$here/testbed.sh" down "$name"' EXIT
trap 'exit 130' INT TERM
dir=$("$here/testbed.sh" up "$name" "$preset")
export VANTREL_TESTBED="$dir"
ip netns exec "$(cat "$dir/scanner")" "$@"
