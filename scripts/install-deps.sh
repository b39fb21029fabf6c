#!/usr/bin/env bash
# Installs the Debian packages that are missing, and nothing that is there:
#   scripts/install-deps.sh [PACKAGE...]           what the build, the program and the tests need
#   scripts/install-deps.sh --build [PACKAGE...]   what building the program and its package needs
set -euo pipefail

build_packages=(
  build-essential cmake g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev
  libc-ares-dev libsodium-dev libmnl-dev
  dpkg-dev file
)
# To run the program (its fonts and translations) and to test it and its package.
test_packages=(
  libgtest-dev googletest
  fonts-ipafont-gothic qt6-translations-l10n
  iproute2 libcap2-bin nftables iputils-ping
  xvfb xauth
  dbus-daemon at-spi2-core python3-pyatspi
  lintian desktop-file-utils appstream librsvg2-bin xdotool man-db strace tcpdump
  # Peers that the name tests start inside namespaces of their own (nmbd, nmblookup, avahi-daemon).
  samba samba-common-bin avahi-daemon
)
packages=("${build_packages[@]}")
if [ "${1:-}" = --build ]; then
  shift
else
  packages+=("${test_packages[@]}")
fi
packages+=("$@")

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
echo "Installing: ${missing[*]}"
# The test peers' packages would start their daemons on this machine's own network; while they
# are installed, a policy-rc.d that refuses every start keeps them stopped (unless one exists).
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
  trap '"${sudo_cmd[@]}" rm -f "$policy"' EXIT
  printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee "$policy" > /dev/null
  "${sudo_cmd[@]}" chmod 755 "$policy"
fi
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
# Nor start them at the next boot.
if [ -d /run/systemd/system ]; then
  "${sudo_cmd[@]}" systemctl disable nmbd smbd samba-ad-dc 2>/dev/null || true
fi
