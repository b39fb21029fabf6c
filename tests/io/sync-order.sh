#!/usr/bin/env bash
# A save must flush the temporary file, rename it over the target, and then flush the folder, or
# a crash can leave an empty file or the old name. Runs one save of each kind under strace and
# checks the order of those calls.
#   sync-order.sh PATH-TO-io_tests
set -uo pipefail
tests=$(realpath "$1")
log=$(mktemp)
trap 'rm -f "$log" "$log.out"' EXIT

# LeakSanitizer cannot run under ptrace; the leak check has its own run in the io_tests.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" strace -f -qq -o "$log" -e trace=openat,open,close,fsync,fdatasync,rename,renameat,renameat2 \
  "$tests" --gtest_filter=OutputFileTrace.OneSave > "$log.out" || { cat "$log.out"; echo "FAIL: the save itself failed"; exit 1; }
# The save ran: one test passed, none skipped.
grep -qxF '[  PASSED  ] 1 test.' "$log.out" && ! grep -qF '[  SKIPPED ]' "$log.out" ||
  { cat "$log.out"; echo "FAIL: OutputFileTrace.OneSave did not run"; exit 1; }

awk '
  # "PID call(args) = result"; strip the PID.
  { sub(/^[0-9]+ +/, "") }
  /^(openat|open)\(/ && / = [0-9]+$/ {
    match($0, /"[^"]*"/); path = substr($0, RSTART + 1, RLENGTH - 2)
    fd = $NF; opened[fd] = path; next
  }
  /^close\(/ { fd = $0; sub(/^close\(/, "", fd); sub(/\).*/, "", fd); delete opened[fd]; next }
  /^f(data)?sync\(/ && / = 0$/ {
    fd = $0; sub(/^f(data)?sync\(/, "", fd); sub(/\).*/, "", fd)
    flushed[opened[fd]] = 1
    if (opened[fd] in waiting) delete waiting[opened[fd]]
    next
  }
  /^rename(at2?)?\(/ && / = 0$/ {
    n = split($0, parts, "\""); from = parts[2]; to = parts[4]
    if (from !~ /\.vantrel-/) next
    renames++
    if (!(from in flushed)) { print "FAIL: " from " renamed before it was flushed"; bad++ }
    folder = to; sub(/\/[^\/]*$/, "", folder); waiting[folder] = 1
  }
  END {
    for (folder in waiting) { print "FAIL: " folder " not flushed after the rename"; bad++ }
    if (renames != 2) { print "FAIL: expected 2 renames of a temporary, saw " renames + 0; bad++ }
    if (bad) exit 1
    print "flush, rename, folder flush: in order"
  }' "$log"
