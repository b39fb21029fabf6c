#!/usr/bin/env bash
# Network-namespace testbeds for computer names, built on testbed.sh (whose functions it uses).
#
#   names-testbed.sh up NAME PRESET          builds it and prints the folder with its files
#   names-testbed.sh down NAME               stops its programs and removes it
#   names-testbed.sh run PRESET COMMAND...   up, COMMAND in the scanner namespace, down; not run
#                                            as root, it ends with status 77 (a test's skip)
#
# Presets:
#   interop   the scanner namespace holds a bridge (198.18.5.1/24) with one namespace per test
#             host on it, so that the hosts are on the scanner's link, as multicast DNS
#             responders require for unicast questions. Real peers answer:
#               .10 nmbd "WINPC1"      .11 nmbd "LABPC2"
#               .12 nmbd "BOTHPC" and the hosts file "both-12.test" (DNS ranks first)
#               .20 avahi-daemon "macbook" (answers "macbook.local")
#               .21 nmbd "DUALPC" and avahi-daemon "dual" (NetBIOS ranks before multicast DNS)
#               .30 the hosts file only "printer-30.test"     .40 answers echoes, nothing else
#             resolv.conf points at 127.0.0.1, where nothing listens: DNS fails at once.
#   r16dead   testbed.sh's r16 (a routed /16, 1,000 live, 100 in the hosts file), with a name
#             server in the hosts namespace (198.19.255.2) that reads queries and never answers.
#   r16slow   the same, with a name server that answers after 300 ms and knows a name for every
#             third live host without a hosts-file name ("dns-a-b-c-d.test").
# The r16 presets need VANTREL_TEST_DNS: the path of the vantrel-test-dns program.
#
# Files in the folder, as testbed.sh's: range, live, expected.csv (header, "address,name" lines,
# UTF-8, LF), scanner; and pids (programs started here), namespaces (extra namespaces).
set -euo pipefail

if [ "${1:-}" = run ] && [ "$(id -u)" -ne 0 ]; then
  echo "skipped: the testbed needs root (network namespaces)"
  exit 77
fi
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=testbed.sh
source "$here/testbed.sh"

interop_subnet=198.18.5

# Waits up to 30 s for a command to succeed.
wait_for() {  # description command...
  local what=$1 i
  shift
  for i in $(seq 1 150); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  die "$what did not come up"
}

start_in() {  # dir namespace log command... ; starts a program there and records its pid
  local dir=$1 namespace=$2 log=$3
  shift 3
  ip netns exec "$namespace" "$@" < /dev/null > "$log" 2>&1 &
  echo $! >> "$dir/pids"
}

nmbd_answers() {  # scanner address name
  ip netns exec "$1" nmblookup -A "$2" | grep -q "$3 "
}

start_nmbd() {  # dir namespace netbios-name
  local dir=$1 namespace=$2 netbios=$3 state="$1/nmbd-$3"
  mkdir -p "$state"/{private,lock,state,cache,pid,ncalrpc}
  cat > "$state/smb.conf" <<EOF
[global]
netbios name = $netbios
workgroup = TESTGROUP
interfaces = eth0
bind interfaces only = yes
private dir = $state/private
lock directory = $state/lock
state directory = $state/state
cache directory = $state/cache
pid directory = $state/pid
ncalrpc dir = $state/ncalrpc
log file = $state/log
local master = no
domain master = no
preferred master = no
dns proxy = no
EOF
  # As a daemon: in the foreground nmbd ends when its standard input does.
  ip netns exec "$namespace" nmbd --daemon --configfile="$state/smb.conf" < /dev/null > "$state/out.log" 2>&1
  wait_for "nmbd $netbios's pid file" compgen -G "$state/pid/*.pid"
  cat "$state"/pid/*.pid >> "$dir/pids"
}

start_avahi() {  # dir namespace host-name
  local dir=$1 namespace=$2 hostname=$3 state="$1/avahi-$3"
  mkdir -p "$state" /run/avahi-daemon
  cat > "$state/avahi-daemon.conf" <<EOF
[server]
host-name=$hostname
domain-name=local
use-ipv4=yes
use-ipv6=no
allow-interfaces=eth0
enable-dbus=no
[wide-area]
enable-wide-area=no
[publish]
publish-addresses=yes
publish-hinfo=no
publish-workstation=no
[reflector]
enable-reflector=no
EOF
  # Without D-Bus, and with its pid file and socket on a tmpfs of this mount namespace (which
  # `ip netns exec` makes for each command), so it never meets a daemon of the machine's own.
  start_in "$dir" "$namespace" "$state/out.log" sh -c \
    "mount -t tmpfs tmpfs /run/avahi-daemon && exec avahi-daemon --file='$state/avahi-daemon.conf' --no-drop-root --no-chroot --no-rlimits"
}

add_interop_host() {  # name dir octet netbios mdns hosts-name
  local name=$1 dir=$2 octet=$3 netbios=$4 mdns=$5 hosts=$6
  local scanner="$name-scan" namespace="$name-h$octet" address="$interop_subnet.$3"
  ip netns add "$namespace"
  echo "$namespace" >> "$dir/namespaces"
  ip -n "$namespace" link set lo up
  ip link add "p$octet" netns "$scanner" type veth peer name eth0 netns "$namespace"
  ip -n "$scanner" link set "p$octet" master br0 up
  ip -n "$namespace" link set eth0 up
  ip -n "$namespace" addr add "$address/24" dev eth0
  [ "$hosts" = - ] || echo "$address $hosts" >> "/etc/netns/$scanner/hosts"
  [ "$netbios" = - ] || start_nmbd "$dir" "$namespace" "$netbios"
  [ "$mdns" = - ] || start_avahi "$dir" "$namespace" "$mdns"
  echo "$address" >> "$dir/live"
}

up_interop() {
  local name=$1 scanner="$1-scan" dir="$root/$1"
  ip netns list | grep -qw "$scanner" && die "$scanner exists already"
  mkdir -p "$dir" "/etc/netns/$scanner"
  echo "$scanner" > "$dir/scanner"
  : > "$dir/pids"
  : > "$dir/namespaces"
  : > "$dir/live"
  echo "$interop_subnet.2-$interop_subnet.63" > "$dir/range"
  ip netns add "$scanner"
  ip -n "$scanner" link set lo up
  ip -n "$scanner" link add br0 type bridge
  ip -n "$scanner" link set br0 up
  ip -n "$scanner" addr add "$interop_subnet.1/24" dev br0
  echo "127.0.0.1 localhost" > "/etc/netns/$scanner/hosts"
  printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' > "/etc/netns/$scanner/resolv.conf"
  printf 'ＩＰアドレス,コンピュータ名\n' > "$dir/expected.csv"
  local octet netbios mdns hosts expected
  while read -r octet netbios mdns hosts expected; do
    add_interop_host "$name" "$dir" "$octet" "$netbios" "$mdns" "$hosts"
    [ "$expected" = - ] && expected=""
    echo "$interop_subnet.$octet,$expected" >> "$dir/expected.csv"
  done <<'HOSTS'
10 WINPC1 - - WINPC1
11 LABPC2 - - LABPC2
12 BOTHPC - both-12.test both-12.test
20 - macbook - macbook.local
21 DUALPC dual - DUALPC
30 - - printer-30.test printer-30.test
40 - - - -
HOSTS
  for netbios in WINPC1:10 LABPC2:11 BOTHPC:12 DUALPC:21; do
    wait_for "nmbd ${netbios%:*}" nmbd_answers "$scanner" "$interop_subnet.${netbios#*:}" "${netbios%:*}"
  done
  for mdns in macbook dual; do
    wait_for "avahi-daemon $mdns" grep -q "Server startup complete" "$dir/avahi-$mdns/out.log"
  done
  echo "$dir"
}

dns_listening() {  # namespace
  ip netns exec "$1" ss -Huln 'sport = :53' | grep -q 198.19.255.2
}

up_r16_dns() {  # name dead|slow
  local name=$1 mode=$2 dir
  [ -x "${VANTREL_TEST_DNS:-}" ] || die "VANTREL_TEST_DNS must name the vantrel-test-dns program"
  dir=$(up "$name" r16)
  : > "$dir/pids"
  : > "$dir/namespaces"
  local server=(--listen 198.19.255.2:53 --silent)
  if [ "$mode" = slow ]; then
    # Every third live host without a hosts-file name gets a DNS name.
    awk -F, 'NR > 1 && $2 == "" { n++; if (n % 3 == 1) { name = $1; gsub(/\./, "-", name); print $1, "dns-" name ".test" } }' \
      "$dir/expected.csv" > "$dir/dns-names"
    awk -F, 'NR == FNR { split($0, f, " "); dns[f[1]] = f[2]; next }
             FNR > 1 && $2 == "" && ($1 in dns) { print $1 "," dns[$1]; next } { print }' \
      "$dir/dns-names" "$dir/expected.csv" > "$dir/expected.new"
    mv "$dir/expected.new" "$dir/expected.csv"
    server=(--listen 198.19.255.2:53 --delay 300 --names "$dir/dns-names")
  fi
  # dns-queries: the address of each PTR query as it arrives, for tests that wait until asked.
  start_in "$dir" "$name-hosts" "$dir/dns.log" "$VANTREL_TEST_DNS" "${server[@]}" --log "$dir/dns-queries"
  wait_for "the test name server" dns_listening "$name-hosts"
  echo "nameserver 198.19.255.2" > "/etc/netns/$name-scan/resolv.conf"
  echo "$dir"
}

names_down() {
  local name=$1 dir="$root/$1" pid namespace
  if [ -f "$dir/pids" ]; then
    while read -r pid; do kill "$pid" 2>/dev/null || true; done < "$dir/pids"
    while read -r pid; do
      for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -KILL "$pid" 2>/dev/null || true
    done < "$dir/pids"
  fi
  if [ -f "$dir/namespaces" ]; then
    while read -r namespace; do ip netns del "$namespace" 2>/dev/null || true; done < "$dir/namespaces"
  fi
  down "$name"
}

names_up() {
  case "$2" in
    interop) up_interop "$1" ;;
    r16dead) up_r16_dns "$1" dead ;;
    r16slow) up_r16_dns "$1" slow ;;
    *) die "unknown preset $2" ;;
  esac
}

case "${1:-}" in
  up) [ $# -eq 3 ] || die "usage: names-testbed.sh up NAME PRESET"; names_up "$2" "$3" ;;
  down) [ $# -eq 2 ] || die "usage: names-testbed.sh down NAME"; names_down "$2" ;;
  run)
    [ $# -ge 3 ] || die "usage: names-testbed.sh run PRESET COMMAND [ARG ...]"
    preset=$2
    shift 2
    name="vn$$r$RANDOM"
    trap 'names_down "$name"' EXIT
    trap 'exit 130' INT TERM
    dir=$(names_up "$name" "$preset")
    export VANTREL_TESTBED="$dir"
    ip netns exec "$(cat "$dir/scanner")" "$@"
    ;;
  *) die "usage: names-testbed.sh up NAME PRESET | down NAME | run PRESET COMMAND..." ;;
esac
