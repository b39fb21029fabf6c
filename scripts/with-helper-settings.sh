#!/bin/sh
# Runs a command in a mount namespace of its own in which vantrel-icmp-helper's settings file
# holds one line, for tests and benches (root): a fresh tmpfs there covers the file's folder (or
# the one above it, where the folder does not exist), so the machine's own files stay as they are.
#   with-helper-settings.sh FILE TEXT COMMAND [ARG ...]      TEXT "": there is no file
set -eu
file=$1 text=$2
shift 2
cover=$(dirname "$file")
if [ ! -d "$cover" ]; then
  # A tmpfs over /etc would hide the whole system's settings: the package's own folder is made.
  if [ "$(dirname "$cover")" = /etc ]; then mkdir -p "$cover"; else cover=$(dirname "$cover"); fi
fi
exec unshare --mount --propagation private sh -c '
  cover=$1 file=$2 text=$3
  shift 3
  mount -t tmpfs -o mode=755 vantrel-test-settings "$cover" || exit 97
  mkdir -p "$(dirname "$file")" && chmod 755 "$(dirname "$file")" || exit 97
  if [ -n "$text" ]; then printf "%s\n" "$text" > "$file" && chmod 644 "$file" || exit 97; fi
  exec "$@"' with-helper-settings "$cover" "$file" "$text" "$@"
