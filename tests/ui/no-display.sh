#!/usr/bin/env bash
# The window program without a display: --help and --version answer on standard output (status 0)
# and a plain start says in one line that there is no display (status 1) instead of Qt aborting.
# Usage: no-display.sh VANTREL
set -uo pipefail
vantrel=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=../testbed/testbed-checks.sh
source "$(dirname "$0")/../testbed/testbed-checks.sh"

bare() { env -i HOME="$work" PATH=/usr/bin:/bin "$@"; }
# The version the project declares (CMakeLists.txt's project() line), not what the program says.
project_version=$(sed -n 's/^project(Vantrel VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
[ -n "$project_version" ] || fail "no version in CMakeLists.txt's project() line"
printf 'vantrel %s\n' "$project_version" > "$work/expected-version.out"
expect_run version 0 "$work/expected-version.out" "" bare "$vantrel" --version
# The help text as users read it.
cat > "$work/help.out" << 'HELP'
Usage: vantrel [QT-OPTION]...
Opens the Vantrel window: the saved IPv4 address ranges, a sweep of the ticked ones with
ICMP echo requests, and the addresses that answer with their computer names.

  -h, --help     this text
      --version  the program's version

Other options are Qt's own, for example -platform NAME and -style NAME.
For a sweep from a terminal or a script, see vantrel-sweep --help.
HELP
expect_run help 0 "$work/help.out" "" bare "$vantrel" --help
expect_run no-display 1 /dev/null \
  "vantrel: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); run it in a desktop session, or see vantrel-sweep --help for sweeps without a window" \
  bare "$vantrel"
finish
