#!/usr/bin/env bash
# Checks shared by the shell tests that run programs on testbeds, sourced by them. Every run is
# checked whole: its exit status, its standard output byte for byte, and its standard error
# exactly (one known line, or nothing), each kept apart from the others.
#
#   testbed_session PREFIX
#                         the start every testbed test shares: require_root, then sets `testbed`
#                         (testbed.sh), `name` (a testbed name of its own, beginning with PREFIX)
#                         and `work` (a scratch folder, mode 755 for runs as an ordinary user);
#                         on every way out it calls the test's `before_testbed_down` if it has
#                         one (to end programs it started), takes the testbed down, unmounts
#                         whatever is mounted on a folder in $work and removes $work
#   require_root          ends the test as skipped (status 77, ctest's SKIP_RETURN_CODE) unless
#                         it runs as root, which building network namespaces needs
#   fail MESSAGE          counts a failure
#   expect_run NAME STATUS STDOUT-FILE STDERR-LINE COMMAND [ARG ...]
#                         runs COMMAND with its output in $work/NAME.out and $work/NAME.err, then
#                         expect_result
#   expect_result NAME STATUS GOT-STATUS STDOUT-FILE STDERR-LINE
#                         fails unless GOT-STATUS is STATUS, $work/NAME.out has the bytes of
#                         STDOUT-FILE (/dev/null: nothing; "-": standard output went elsewhere and
#                         is not read) and $work/NAME.err is STDERR-LINE and a line end ("": nothing)
#   finish                ends the test: status 0 when nothing failed, 1 otherwise
#   no_ping_message HELPER
#                         prints what vantrel-sweep says on standard error when neither kind of
#                         ICMP socket opens and the raw one was asked of the helper HELPER
#   copy_with_capable_helper DIR HELPER PROGRAM...
#                         copies HELPER and the PROGRAMs into DIR for an ordinary user and gives
#                         the copy of HELPER cap_net_raw+ep, on a file system that keeps file
#                         capabilities: a tmpfs mounted on DIR where the one below does not (the
#                         caller unmounts DIR when `mountpoint -q DIR`); status 1 when it cannot
# The caller sets `work` to a folder of its own before the first run.

testbed_lib="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

testbed_session() {
  require_root
  testbed="$testbed_lib/testbed.sh"
  name="$1$$r$RANDOM"
  work=$(mktemp -d)
  chmod 755 "$work"
  trap end_testbed_session EXIT
  trap 'exit 130' INT TERM
}

end_testbed_session() {
  local mount
  declare -F before_testbed_down >/dev/null && before_testbed_down
  "$testbed" down "$name"
  for mount in "$work"/*/; do
    mountpoint -q "$mount" && umount "$mount"
  done
  rm -rf "$work"
}

require_root() {
  [ "$(id -u)" -eq 0 ] && return
  echo "skipped: needs root (network namespaces)"
  exit 77
}

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

expect_run() {
  local name=$1 status=$2 stdout=$3 stderr=$4
  shift 4
  "$@" > "${work:?}/$name.out" 2> "$work/$name.err"
  expect_result "$name" "$status" $? "$stdout" "$stderr"
}

expect_result() {
  local name=$1 status=$2 got=$3 stdout=$4 stderr=$5
  [ "$got" -eq "$status" ] || fail "$name: exit status $got, expected $status"
  if [ "$stdout" != - ] && ! cmp -s "$stdout" "${work:?}/$name.out"; then
    fail "$name: standard output is not the expected bytes (< expected, > got)"
    diff "$stdout" "$work/$name.out" | head -n 20
  fi
  if [ -z "$stderr" ]; then
    [ -s "${work:?}/$name.err" ] && fail "$name: standard error is not empty: $(cat "$work/$name.err")"
  else
    printf '%s\n' "$stderr" | cmp -s - "$work/$name.err" ||
      fail "$name: standard error is not exactly the line '$stderr': $(cat "$work/$name.err")"
  fi
  return 0
}

finish() {
  [ "$failures" -eq 0 ] && echo "all passed"
  exit $((failures > 0))
}

copy_with_capable_helper() {
  local dir=$1 helper=$2
  shift 2
  local own
  own="$dir/$(basename "$helper")"
  mkdir -p "$dir" && cp "$helper" "$@" "$dir/" || return 1
  if ! setcap cap_net_raw+ep "$own" 2>/dev/null || ! getcap "$own" | grep -q cap_net_raw; then
    mount -t tmpfs -o mode=755 vantrel-test-copies "$dir" || return 1
    { cp "$helper" "$@" "$dir/" && setcap cap_net_raw+ep "$own"; } || return 1
  fi
  chmod 755 "$dir" "$dir"/*
}

no_ping_message() {
  printf '%s\n' \
    "vantrel-sweep: Unable to get ping handle" \
    "ICMP datagram socket: Permission denied; raw ICMP socket from $1: Operation not permitted." \
    "ping (ICMP エコー要求) を送る許可がありません。次のどちらかを行ってください。" \
    "1. 一般ユーザーに ping を許可する (設定ファイルに書くので再起動後も有効です):" \
    "   echo 'net.ipv4.ping_group_range = 0 2147483647' | sudo tee /etc/sysctl.d/60-vantrel-ping.conf && sudo sysctl --system" \
    "2. ヘルパーに CAP_NET_RAW を与える (パッケージから入れたときは sudo apt install --reinstall vantrel でも与えられます。vantrel 本体には与えないでください):" \
    "   sudo setcap cap_net_raw+ep $1"
}

