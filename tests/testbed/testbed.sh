#!/usr/bin/env bash
# Network-namespace testbed for sweeps that never leave the machine.
#
#   testbed.sh up NAME PRESET    builds it and prints the folder with its description files
#   testbed.sh down NAME         removes namespaces, veths, /etc/netns entries and the folder
#   testbed.sh duplicate NAME COUNT
#                                the hosts namespace sends every echo reply COUNT times (needs nft)
#   testbed.sh loss NAME WHAT [arp]
#                                makes the link lossy (needs nft): the hosts namespace drops one
#                                in ten of the echo requests it receives ("requests"), and with
#                                "both" also one in ten of the echo replies it sends; with "arp",
#                                ARP requests and replies the same way; "none" ends the loss
#
# Layout: a scanner namespace (NAME-scan) with no default route, joined by a veth to a hosts
# namespace (NAME-hosts). Test hosts live in 198.18.0.0/15. Routed presets make each live host a
# /32 local route on the hosts side, so exactly the live set answers; the on-link preset puts
# scanner and hosts on one /20 of the veth, so every echo needs the neighbour resolved first.
# The scanner namespace gets its own hosts file (some live hosts named) and a resolv.conf that
# points at 127.0.0.1, where nothing listens: name lookups stay on the machine and fail at once.
#
# Presets: isolated (scanner namespace only, loopback), r24 (198.18.1.0/24, 40 live), r16
# (198.18.0.0/16, 1,000 live, 100 named), r16none (198.18.0.0/16, none live), onlink20
# (198.18.16.0/20, 200 live hosts plus the scanner's own address), onlink20many (the same /20
# with 2,500 live hosts: more neighbours than the kernel's neighbour table holds by default),
# edge (198.18.60.0/22 on the link, the scanner at .60.1 and 9 live hosts spread over it, none
# in 198.18.63.250-255, which ends on the subnet's broadcast address; nothing else is routed, so
# 198.19.9.0/24 and every other address outside the /22 have no route; live lists the scanner's
# own address too, which answers), all22 and all16 (routed 198.18.4.0/22 and 198.18.0.0/16, every
# address live).
#
# Files in the folder: range (the range to sweep, as one argument), live (true live set, one
# address a line, in address order), expected.csv (header and "address,name" lines, UTF-8, LF),
# scanner (the scanner namespace's name), scanner-link (its end of the veth; none when isolated).
# Every caller removes the testbed in a trap.
set -euo pipefail

root="${VANTREL_TESTBED_ROOT:-/tmp/vantrel-testbed}"

die() { echo "testbed: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || die "needs root (network namespaces)"

veth_ids() {
  local id
  id=$(printf '%s' "$1" | cksum | cut -d' ' -f1)
  echo "vs$id vh$id"
}

# Distinct random offsets in [0, size), `count` of them, plus any forced ones, sorted.
pick_offsets() {  # size count seed [forced...]
  local size=$1 count=$2 seed=$3
  shift 3
  awk -v size="$size" -v count="$count" -v seed="$seed" -v forced="$*" 'BEGIN {
    srand(seed); n = split(forced, f, " ");
    for (i = 1; i <= n; i++) if (!(f[i] in chosen)) { chosen[f[i]] = 1; picked++ }
    while (picked < count) { o = int(rand() * size); if (!(o in chosen)) { chosen[o] = 1; picked++ } }
    for (o in chosen) print o }' | sort -n
}

address_of() {  # base-a base-b offset-within-/16
  echo "$1.$2.$(( $3 / 256 )).$(( $3 % 256 ))"
}

write_names() {  # folder named-every-nth ; reads live list, writes hosts file and expected.csv
  local dir=$1 every=$2 scanner=$3 i=0 name
  mkdir -p "/etc/netns/$scanner"
  {
    echo "127.0.0.1 localhost"
  } > "/etc/netns/$scanner/hosts"
  printf 'ＩＰアドレス,コンピュータ名\n' > "$dir/expected.csv"
  while read -r address; do
    name=""
    if [ $(( i % every )) -eq 0 ]; then
      name="host-${address//./-}.test"
      echo "$address $name" >> "/etc/netns/$scanner/hosts"
    fi
    echo "$address,$name" >> "$dir/expected.csv"
    i=$(( i + 1 ))
  done < "$dir/live"
  printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' > "/etc/netns/$scanner/resolv.conf"
}

up() {
  local name=$1 preset=$2
  local scanner="$name-scan" hosts="$name-hosts" dir="$root/$name"
  local vs vh
  read -r vs vh <<< "$(veth_ids "$name")"
  ip netns list | grep -qw "$scanner" && die "$scanner exists already"
  mkdir -p "$dir"
  echo "$scanner" > "$dir/scanner"
  ip netns add "$scanner"
  ip -n "$scanner" link set lo up

  if [ "$preset" = isolated ]; then
    : > "$dir/live"
    echo "127.0.0.1" > "$dir/range"
    write_names "$dir" 1 "$scanner"
    echo "$dir"
    return
  fi

  ip netns add "$hosts"
  ip -n "$hosts" link set lo up
  ip link add "$vs" netns "$scanner" type veth peer name "$vh" netns "$hosts"
  ip -n "$scanner" link set "$vs" up
  ip -n "$hosts" link set "$vh" up
  echo "$vs" > "$dir/scanner-link"

  local offsets="" every=2
  case "$preset" in
    r24)
      # .0 and .255 are ordinary addresses of a routed range and must be found too.
      offsets=$(pick_offsets 256 40 24 0 255 | awk '{ print $1 + 256 }')
      echo "198.18.1.0-198.18.1.255" > "$dir/range" ;;
    r16)
      offsets=$(pick_offsets 65536 1000 16)
      every=10
      echo "198.18.0.0-198.18.255.255" > "$dir/range" ;;
    r16none)
      echo "198.18.0.0-198.18.255.255" > "$dir/range" ;;
    onlink20)
      offsets=$(pick_offsets 4096 200 20 | awk '$1 != 1 { print $1 + 16 * 256 }' )
      echo "198.18.16.0-198.18.31.255" > "$dir/range" ;;
    onlink20many)
      # Neither the block's first nor its last address (nor the scanner's .16.1) is a host.
      offsets=$(pick_offsets 4093 2500 21 | awk '{ print $1 + 2 + 16 * 256 }' )
      every=25
      echo "198.18.16.0-198.18.31.255" > "$dir/range" ;;
    all22)
      echo "198.18.4.0-198.18.7.255" > "$dir/range" ;;
    all16)
      echo "198.18.0.0-198.18.255.255" > "$dir/range" ;;
    edge)
      # 198.18.60.7, .60.200, .61.0, .61.77, .61.255, .62.5, .62.128, .63.9 and .63.200.
      offsets="15367 15560 15616 15693 15871 15877 16000 16137 16328"
      echo "198.18.60.0-198.18.63.255" > "$dir/range" ;;
    *) die "unknown preset $preset" ;;
  esac

  : > "$dir/live"
  if [ "$preset" = edge ]; then
    ip -n "$scanner" addr add 198.18.60.1/22 dev "$vs"
    { for o in $offsets; do echo "addr add $(address_of 198 18 "$o")/22 dev $vh"; done; } | ip -n "$hosts" -batch -
    { echo 198.18.60.1; for o in $offsets; do address_of 198 18 "$o"; done; } > "$dir/live"
  elif [ "$preset" = onlink20 ] || [ "$preset" = onlink20many ]; then
    ip -n "$scanner" addr add 198.18.16.1/20 dev "$vs"
    # Live hosts are addresses on the hosts side of the link; the scanner's own address answers too.
    { for o in $offsets; do echo "addr add $(address_of 198 18 "$o")/20 dev $vh"; done; } | ip -n "$hosts" -batch -
    { echo 4097; echo "$offsets"; } | sort -n | uniq | while read -r o; do address_of 198 18 "$o"; done > "$dir/live"
  else
    ip -n "$scanner" addr add 198.19.255.1/30 dev "$vs"
    ip -n "$hosts" addr add 198.19.255.2/30 dev "$vh"
    ip -n "$scanner" route add 198.18.0.0/15 via 198.19.255.2 dev "$vs"
    if [ "$preset" = all22 ] || [ "$preset" = all16 ]; then
      local block=198.18.4.0/22 first=1024 count=1024
      [ "$preset" = all16 ] && block=198.18.0.0/16 first=0 count=65536
      ip -n "$hosts" route add local "$block" dev lo
      awk -v first="$first" -v count="$count" 'BEGIN {
        for (o = first; o < first + count; o++) printf "198.18.%d.%d\n", int(o / 256), o % 256 }' > "$dir/live"
      every=1000000
    elif [ -n "$offsets" ]; then
      { for o in $offsets; do echo "route add local $(address_of 198 18 "$o")/32 dev lo"; done; } | ip -n "$hosts" -batch -
      for o in $offsets; do address_of 198 18 "$o"; done > "$dir/live"
    fi
  fi
  write_names "$dir" "$every" "$scanner"
  echo "$dir"
}

down() {
  local name=$1 vs vh
  read -r vs vh <<< "$(veth_ids "$name")"
  # Parts that were never made (a testbed that failed half-way) are no error; parts left are.
  ip netns del "$name-scan" 2>/dev/null || true
  ip netns del "$name-hosts" 2>/dev/null || true
  ip link del "$vs" 2>/dev/null || true
  rm -rf "/etc/netns/$name-scan" "${root:?}/$name"
  ! ip netns list | grep -qwE -- "$name-(scan|hosts)" || die "$name: namespaces remain: $(ip netns list | grep -wE -- "$name-(scan|hosts)")"
}

# Every echo reply the hosts namespace sends, sent COUNT times: COUNT - 1 copies made by nftables
# (a copy is never copied again) beside the reply itself.
duplicate() {
  local name=$1 count=$2 hosts="$1-hosts" vs vh rules="" i
  read -r vs vh <<< "$(veth_ids "$name")"
  ip netns list | grep -qw "$hosts" || die "$hosts does not exist"
  command -v nft > /dev/null || die "needs nft (Debian package nftables)"
  for ((i = 1; i < count; i++)); do rules+="    icmp type echo-reply dup to 198.19.255.1 device \"$vh\""$'\n'; done
  ip netns exec "$hosts" nft -f - <<EOF
table ip vantrel_duplicate {
  chain output {
    type filter hook output priority 0;
$rules  }
}
EOF
}

# Random loss with nftables in the hosts namespace: "numgen random mod 10 0" is true for one
# packet in ten, drawn afresh for every packet.
loss() {
  local name=$1 what=$2 arp=${3:-} hosts="$1-hosts"
  ip netns list | grep -qw "$hosts" || die "$hosts does not exist"
  command -v nft > /dev/null || die "needs nft (Debian package nftables)"
  ip netns exec "$hosts" nft flush ruleset
  [ "$what" = none ] && return
  local replies=""
  case "$what" in
    requests) ;;
    both) replies=yes ;;
    *) die "loss: WHAT is requests, both or none" ;;
  esac
  ip netns exec "$hosts" nft -f - <<EOF
table ip vantrel_loss {
  chain input {
    type filter hook input priority 0;
    icmp type echo-request numgen random mod 10 0 drop
  }
  chain output {
    type filter hook output priority 0;
    ${replies:+icmp type echo-reply numgen random mod 10 0 drop}
  }
}
EOF
  [ "$arp" = arp ] || return 0
  ip netns exec "$hosts" nft -f - <<EOF
table arp vantrel_loss {
  chain input {
    type filter hook input priority 0;
    arp operation request numgen random mod 10 0 drop
  }
  chain output {
    type filter hook output priority 0;
    ${replies:+arp operation reply numgen random mod 10 0 drop}
  }
}
EOF
}

# Sourced by another testbed script: it uses the functions above.
(return 0 2>/dev/null) && return 0

case "${1:-}" in
  up) [ $# -eq 3 ] || die "usage: testbed.sh up NAME PRESET"; up "$2" "$3" ;;
  down) [ $# -eq 2 ] || die "usage: testbed.sh down NAME"; down "$2" ;;
  duplicate) [ $# -eq 3 ] || die "usage: testbed.sh duplicate NAME COUNT"; duplicate "$2" "$3" ;;
  loss) [ $# -ge 3 ] && [ $# -le 4 ] || die "usage: testbed.sh loss NAME requests|both|none [arp]"; loss "$2" "$3" "${4:-}" ;;
  *) die "usage: testbed.sh up NAME PRESET | down NAME | loss NAME requests|both|none [arp]" ;;
esac
