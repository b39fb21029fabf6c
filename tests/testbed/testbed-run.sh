#!/usr/bin/env bash
# Runs one command inside the scanner namespace of a fresh testbed and removes the testbed
# afterwards, also when the command fails or is interrupted.
#   testbed-run.sh PRESET COMMAND [ARG ...]
# The command sees VANTREL_TESTBED (the testbed's folder, see testbed.sh). Not run as root, it
# runs nothing and ends with status 77, which the tests it runs declare as their SKIP_RETURN_CODE.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
[ $# -ge 2 ] || { echo "usage: testbed-run.sh PRESET COMMAND [ARG ...]" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "skipped: the testbed needs root (network namespaces)"; exit 77; }
preset=$1
shift
name="vt$$r$RANDOM"
trap '"$here/testbed.sh" down "$name"' EXIT
trap 'exit 130' INT TERM
dir=$("$here/testbed.sh" up "$name" "$preset")
export VANTREL_TESTBED="$dir"
ip netns exec "$(cat "$dir/scanner")" "$@"
