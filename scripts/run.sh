#!/usr/bin/env bash
# Installs what is missing, builds the window and the command (no tests), and starts the window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh vantrel vantrel-sweep
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "Built build/bin/vantrel, but there is no display to show its window on (DISPLAY is not set)." >&2
  echo "Start it from a desktop session, or sweep without a window: build/bin/vantrel-sweep --help" >&2
  exit 1
fi
exec build/bin/vantrel "$@"
