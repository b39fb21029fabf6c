#!/usr/bin/env bash
# Takes a picture of each page of the window: starts the program under a virtual X server inside
# a network namespace of its own (only a loopback device, its own hosts file and no name server),
# with a settings file holding one range of 127.0.0.0/8, presses Display, and writes
#   docs/results.png  docs/ranges.png  docs/version.png  docs/about.png
# Usage: tools/screenshots.sh [build folder]   (default: build; built first when missing)
# With THEME=dark, the window takes GTK's dark Adwaita palette (the gtk3 platform theme) and the
# pictures are named docs/<page>-dark.png.
# Needs root for the namespace (uses sudo otherwise). Probes go to 127.0.0.1 - 127.0.0.40 only.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
build_dir=${1:-build}

theme_env=()
suffix=""
extra=()
if [ "${THEME:-}" = dark ]; then
  theme_env=(QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=Adwaita:dark)
  suffix=-dark
  extra=(qt6-gtk-platformtheme)
fi
scripts/install-deps.sh xvfb xauth xdotool imagemagick iproute2 "${extra[@]}"
[ -x "$build_dir/bin/vantrel" ] || scripts/build.sh
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

work=$(mktemp -d)
namespace="vantrel-shots-$$"
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  "${sudo_cmd[@]}" ip netns delete "$namespace" 2>/dev/null || true
  "${sudo_cmd[@]}" rm -rf "/etc/netns/$namespace"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM  # a stopped run still removes its namespace

# The program folder: the program, its ICMP helper, its readme.txt and a settings file with one
# checked range.
cp "$build_dir/bin/vantrel" "$build_dir/bin/vantrel-icmp-helper" "$build_dir/bin/readme.txt" "$work/"
printf '[Info]\r\nTitle=Vantrel\r\nVersion=2.0.3\r\n[IpAdd]\r\nIpAddCount=1\r\nIpAdd0=1 %-15s - %s\r\nIndex=0\r\n' \
  127.0.0.1 127.0.0.40 >"$work/Kestrami.dat"

# A namespace with nothing but loopback; names come from its own hosts file.
"${sudo_cmd[@]}" ip netns add "$namespace"
"${sudo_cmd[@]}" ip netns exec "$namespace" ip link set lo up
"${sudo_cmd[@]}" mkdir -p "/etc/netns/$namespace"
"${sudo_cmd[@]}" tee "/etc/netns/$namespace/hosts" >/dev/null <<'HOSTS'
127.0.0.1 localhost
127.0.0.2 fileserver01
127.0.0.5 printer-2f
127.0.0.7 pc-soumu01
127.0.0.8 pc-soumu02
127.0.0.12 nas01
127.0.0.20 pc-kaihatsu03
HOSTS
printf 'options timeout:1 attempts:1\n' | "${sudo_cmd[@]}" tee "/etc/netns/$namespace/resolv.conf" >/dev/null

# The X server listens on its file-system socket, which the namespace can reach.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"

"${sudo_cmd[@]}" ip netns exec "$namespace" env DISPLAY="$DISPLAY" ASAN_OPTIONS=detect_leaks=0 \
  XDG_RUNTIME_DIR="$work" "${theme_env[@]}" "$work/vantrel" >"$work/vantrel.log" 2>&1 &
app_pid=$!
window=$(xdotool search --sync --onlyvisible --limit 1 --name '^Vantrel$')

# Window-relative points: a page's control = 8 (tab strip) + 8 (page) + its place in the page.
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep 0.4; }
# The screen cut to the window: a themed window may not be readable on its own.
shoot() {
  eval "$(xdotool getwindowgeometry --shell "$window")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$repo/docs/$1$suffix.png"
  echo "docs/$1$suffix.png"
}
mkdir -p "$repo/docs"
tab_x=(40 112 203 311)  # middles of the four tabs, on the row y=20

click 220 260  # 表示
for _ in $(seq 100); do
  [ "$(xdotool getwindowname "$window")" = "Vantrel" ] && break
  sleep 0.1
done
sleep 0.5
shoot results

click "${tab_x[1]}" 20
click 60 74      # start field
xdotool type --delay 40 "127.0.0.1"
click 212 74     # end field
xdotool type --delay 40 "127.0.0.40"
click 100 160    # a free spot of the list keeps the caret out of the picture
shoot ranges

click "${tab_x[2]}" 20
shoot version
click "${tab_x[3]}" 20
shoot about

click "${tab_x[0]}" 20
click 356 260  # 終了: closes the window, saves the list, ends the program
wait "$app_pid" || true
app_pid=""
