#!/usr/bin/env bash
# Prints, for each section of bench/RESULTS.md, the commit it was measured at, how many commits
# main has moved on since, and whether the code a sweep runs (the folders below) changed since:
# a section whose sweep changed is stale until its script runs again. RESULTS.md cannot know this
# itself. Needs no root and runs nothing but git.
#   bench/section-ages.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
results="$root/bench/RESULTS.md"
# What a sweep runs: the engine, the helper, the command, the driver, and what they build on.
sweep_folders=(base io net scan cli helper ranges settings CMakeLists.txt)

printf '%-20s %-10s %8s  %s\n' section commit behind "sweep changed since"
awk '/^<!-- [a-z-]+ -->$/ { name = $2 } /^Written by / && name { c = $6; sub(/,$/, "", c); print name, c; name = "" }' "$results" |
  while read -r name commit; do
    if ! git -C "$root" cat-file -e "$commit^{commit}" 2> /dev/null; then
      printf '%-20s %-10s %8s  %s\n' "$name" "$commit" "?" "unknown commit"
      continue
    fi
    behind=$(git -C "$root" rev-list --count "$commit..HEAD")
    changed=$(git -C "$root" diff --name-only "$commit" HEAD -- "${sweep_folders[@]}" | wc -l)
    verdict="no"
    [ "$changed" -gt 0 ] && verdict="yes, $changed files: stale"
    printf '%-20s %-10s %8s  %s\n' "$name" "$commit" "$behind" "$verdict"
  done
