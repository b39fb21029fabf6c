#!/usr/bin/env bash
# The window program without a display: --help and --version answer on standard output (status 0)
# and a plain start says in one line that there is no display (status 1) instead of Qt aborting.
# Usage: no-display.sh VANTREL
set -uo pipefail
vantrel=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=../../scripts/testbed-checks.sh
source "$(dirname "$0")/../../scripts/testbed-checks.sh"

version=$("$vantrel" --version 2>/dev/null | head -n 1)
bare() { env -i HOME="$work" PATH=/usr/bin:/bin "$@"; }
bare "$vantrel" --version >"$work/expected-version.out" 2>/dev/null
[ "$(cat "$work/expected-version.out")" = "$version" ] && [[ $version == "vantrel "[0-9]* ]] ||
  fail "--version printed '$version'"
expect_run version 0 "$work/expected-version.out" "" bare "$vantrel" --version
bare "$vantrel" --help >"$work/help.out" 2>/dev/null
grep -q '^Usage: vantrel' "$work/help.out" || fail "--help printed no usage"
expect_run help 0 "$work/help.out" "" bare "$vantrel" --help
expect_run no-display 1 /dev/null \
  "vantrel: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); run it in a desktop session, or see vantrel-sweep --help for sweeps without a window" \
  bare "$vantrel"
finish
