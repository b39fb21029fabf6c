#!/usr/bin/env bash
# Fails when the last ctest run skipped a test that tests/allowed-skips.txt does not list. ctest
# itself exits 0 when tests are skipped, and a GoogleTest or Qt Test binary that runs as one ctest
# test (through a testbed script) reports its skips only in its own output, where ctest sees a
# pass. So this reads both:
#   - the JUnit report of the run (ctest --output-junit): tests that were skipped or disabled;
#   - BUILD/Testing/Temporary/LastTest.log, which keeps every test's whole output: the
#     "[  SKIPPED ] Suite.Name" and "[ DISABLED ] Suite.Name" lines of GoogleTest and the
#     "SKIP   : Class::function()" lines of Qt Test, inside tests that ctest did not count as skipped.
# A skip is named "CTEST-NAME" or "CTEST-NAME: INNER-NAME"; it is allowed when a line of the list
# matches that name as a whole (an extended regular expression), and prints which tests skipped.
#   check-skips.sh BUILD-FOLDER JUNIT-FILE [ALLOWED-LIST]
set -euo pipefail
[ $# -ge 2 ] && [ $# -le 3 ] || { echo "usage: check-skips.sh BUILD-FOLDER JUNIT-FILE [ALLOWED-LIST]" >&2; exit 2; }
build=$1
junit=$2
allowed_list=${3:-$(cd "$(dirname "$0")/.." && pwd)/tests/allowed-skips.txt}
log="$build/Testing/Temporary/LastTest.log"

for file in "$junit" "$log" "$allowed_list"; do
  [ -f "$file" ] || { echo "check-skips: $file does not exist" >&2; exit 2; }
done

# Test names as ctest writes them into XML attributes, back to plain text.
xml_text() { sed 's/&quot;/"/g; s/&apos;/'"'"'/g; s/&lt;/</g; s/&gt;/>/g; s/&amp;/\&/g'; }

# The tests the run did not run to an end (ctest's "notrun": skipped, or not started; "disabled"),
# one name a line. The others are "run" (passed) and "fail".
ctest_skips() {
  sed -n '/^[[:space:]]*<testcase / { / status="\(run\|fail\)"/! s/^[[:space:]]*<testcase name="\([^"]*\)".*/\1/p }' "$junit" |
    xml_text
}

# "CTEST-NAME: INNER-NAME" for every skip inside a test's output, for the tests not in the file $1.
inner_skips() {
  awk -v counted="$1" '
    BEGIN { while ((getline name < counted) > 0) skipped[name] = 1 }
    # A block of the log: "N/M Test: NAME", then the output between "Output:" and "<end of output>".
    /^[0-9]+\/[0-9]+ Test: / { test = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", test); next }
    /^<end of output>$/ { test = ""; next }
    test == "" || (test in skipped) { next }
    /^\[  SKIPPED \] [0-9]+ tests?, listed below:$/ { next }
    /^\[  SKIPPED \] / { name = $0; sub(/^\[  SKIPPED \] /, "", name); sub(/ \([0-9]+ ms\)$/, "", name)
                         print test ": " name; next }
    /^\[ DISABLED \] / { name = $0; sub(/^\[ DISABLED \] /, "", name); print test ": " name; named[test] = 1; next }
    /^ *YOU HAVE [0-9]+ DISABLED TESTS?$/ { if (!(test in named)) print test ": " $3 " disabled GoogleTest test(s)"; next }
    /^SKIP   : / { name = $0; sub(/^SKIP   : /, "", name); if (match(name, /^[^ (]*\([^)]*\)/)) name = substr(name, 1, RLENGTH)
                   print test ": " name }
  ' "$log" | sort -u
}

# Pattern and reason of every line of the list; a line without a reason is an error.
patterns=()
reasons=()
line_number=0
while IFS= read -r line || [ -n "$line" ]; do
  line_number=$((line_number + 1))
  [[ -z "${line//[[:space:]]/}" || "$line" =~ ^[[:space:]]*# ]] && continue
  pattern=${line%%$'\t'*}
  reason=${line#*$'\t'}
  if [ "$pattern" = "$line" ] || [ -z "${reason//[[:space:]]/}" ]; then
    echo "check-skips: $allowed_list:$line_number: no reason after a tab: $line" >&2
    exit 2
  fi
  patterns+=("$pattern")
  reasons+=("$reason")
done < "$allowed_list"

# The reason that allows skip $1, or nothing.
allowance() {
  local i
  for i in "${!patterns[@]}"; do
    if [[ "$1" =~ ^(${patterns[$i]})$ ]]; then
      echo "${reasons[$i]}"
      return
    fi
  done
}

counted=$(mktemp)
trap 'rm -f "$counted"' EXIT
ctest_skips | sort -u > "$counted"
mapfile -t skips < <(cat "$counted"; inner_skips "$counted")

unallowed=0
for skip in "${skips[@]}"; do
  reason=$(allowance "$skip")
  if [ -n "$reason" ]; then
    echo "skipped (allowed: $reason): $skip"
  else
    echo "SKIPPED, not allowed by $allowed_list: $skip"
    unallowed=$((unallowed + 1))
  fi
done
if [ $unallowed -gt 0 ]; then
  echo "check-skips: $unallowed skipped test(s) not allowed" >&2
  exit 1
fi
echo "check-skips: ${#skips[@]} skipped test(s), all allowed"
