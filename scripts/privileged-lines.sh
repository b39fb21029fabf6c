#!/usr/bin/env bash
# Counts the source lines that run in vantrel-icmp-helper, the one program installed with
# CAP_NET_RAW: its own folder and the two libraries it is built from (net/wire, base/). Prints
# files and lines per folder and in all, for the README's account of the privileged part.
set -euo pipefail
cd "$(dirname "$0")/.."
total_files=0
total_lines=0
for folder in helper net/wire base; do
  mapfile -t files < <(git ls-files "$folder/*.cpp" "$folder/*.h")
  lines=$(cat "${files[@]}" | wc -l)
  printf '%-9s %3d files %6d lines\n' "$folder/" "${#files[@]}" "$lines"
  total_files=$((total_files + ${#files[@]}))
  total_lines=$((total_lines + lines))
done
printf '%-9s %3d files %6d lines\n' "in all" "$total_files" "$total_lines"
