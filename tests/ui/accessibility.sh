#!/usr/bin/env bash
# The window as a screen reader sees it: runs the program under a virtual X server with an
# accessibility bus of its own (AT-SPI, in a D-Bus session of the test's own), reads the tree over
# that bus (accessibility-tree.py), and checks that every control of every page is there with its
# name. The program is a copy in a folder of the test's own, so its settings stay there; no sweep
# is started, so nothing is sent.
# Usage: accessibility.sh VANTREL
set -uo pipefail
vantrel=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [ -n "${KEEP_WORK:-}" ] && { echo "kept $work"; return; }
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=../testbed/testbed-checks.sh
source "$here/../testbed/testbed-checks.sh"

cp "$vantrel" "$work/vantrel"
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
exec 3>&-
[ -s "$work/display" ] || { fail "no X server"; finish; }

# Inside the D-Bus session: the accessibility bus, its registry, the program, then the reader.
session() {
  /usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/bus.log" 2>&1 &
  local bus=$!
  /usr/libexec/at-spi2-registryd --use-gnome-session >"$work/registry.log" 2>&1 &
  local registry=$!
  QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 ASAN_OPTIONS=detect_leaks=0 "$work/vantrel" >"$work/vantrel.log" 2>&1 &
  local program=$!
  /usr/bin/python3 "$here/accessibility-tree.py" Vantrel >"$work/tree.txt" 2>"$work/tree.err"
  local status=$?
  kill "$program" "$registry" "$bus" 2>/dev/null
  wait "$program" 2>/dev/null
  return $status
}
export -f session
export work here
DISPLAY=":$(cat "$work/display")" XDG_RUNTIME_DIR="$work" HOME="$work" \
  dbus-run-session -- bash -c session || fail "reading the tree: $(cat "$work/tree.err")"
# Every control of every page, with the name a screen reader reads out: "role<TAB>name".
expected=(
  $'page tab\t接続一覧' $'page tab\t範囲指定' $'page tab\tバージョン情報' $'page tab\tこのソフトについて'
  $'filler\t接続一覧' $'progress bar\t進み具合' $'table\t応答したＩＰアドレスとコンピュータ名'
  $'table column header\tＩＰアドレス' $'table column header\tコンピュータ名'
  $'push button\tテキスト出力' $'push button\t表示' $'push button\t中止' $'push button\t終了'
  $'filler\t範囲指定' $'label\t開始ＩＰアドレス' $'label\t終了ＩＰアドレス'
  $'frame\t開始ＩＰアドレス' $'frame\t終了ＩＰアドレス'
  $'push button\t追加' $'list\tＩＰアドレスの範囲' $'push button\t削除' $'push button\t上へ' $'push button\t下へ'
  $'filler\tバージョン情報' $'image\tVantrel' $'label\tVantrel'
  $'filler\tこのソフトについて' $'text\tこのソフトについて'
)
for field in 開始 終了; do
  for octet in 1 2 3 4; do expected+=($'text\t'"${field}ＩＰアドレス 第${octet}オクテット"); done
done
sed 's/^ *//' "$work/tree.txt" >"$work/lines.txt"
for line in "${expected[@]}"; do
  grep -qxF -- "$line" "$work/lines.txt" || fail "not in the accessibility tree: ${line/$'\t'/ named }"
done
[ "$failures" -eq 0 ] || cat "$work/tree.txt"
finish
