#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh, in build-package/) and checks it, first unpacked,
# then installed on this machine (and purged again):
#   - the package's file list is exactly the expected one, icons have their sizes;
#   - desktop-file-validate, appstreamcli validate --no-net, lintian (no errors);
#   - the versions agree: package, vantrel-sweep --version, changelog, metainfo release;
#   - every option of vantrel-sweep --help is in its manual page and its bash completion; every
#     installed program has a manual page, read without a troff warning in the C locale (English
#     glosses alone) and in UTF-8; packing the same commit twice gives the same bytes;
#   - the programs unpacked from the package (dpkg-deb -x) run: vantrel-sweep --version, a sweep
#     of 127.0.0.1-127.0.0.3 in a network namespace of its own (loopback only), and the window,
#     run as an ordinary user (nobody) under a virtual X server in that namespace and closed with
#     its 終了 button, saves its list under a temporary XDG_CONFIG_HOME (exactly the local host's
#     one-address range, the host name's address being fixed in that namespace's hosts file) and
#     looks for readme.txt beside itself, then in /usr/share/vantrel;
#   - the maintainer scripts, run in a throwaway root: the postinst gives the helper cap_net_raw+ep,
#     falls back to set-user-ID root only where the file system does not support file capabilities
#     (a setcap failing with "Operation not supported", first in PATH), leaves the helper without
#     privilege and says why when setcap fails otherwise (one failing with "Operation not
#     permitted"), leaves alone a helper the administrator has a dpkg-statoverride for; the postrm
#     takes the privilege from a helper that outlives the package;
#   - then installed for real with apt-get (any vantrel installed before is purged first): the
#     helper alone has cap_net_raw=ep, and an ordinary user (nobody) sweeps 127.0.0.1-127.0.0.3
#     through it in a namespace where datagram ICMP is closed (ping_group_range "1 0"); the same
#     after a reinstall; a dpkg-statoverride is kept; a purge leaves nothing behind. The package is
#     purged at the end, also when a check fails.
# Needs root for the namespace and apt-get (uses sudo otherwise). Probes go to 127.0.0.1 - 127.0.0.3
# only.
set -uo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=CI bash "$repo/scripts/check-package.sh" "$@"
fi

readonly app_id=io.github.vantrel.vantrel
readonly helper_path=/usr/libexec/vantrel/vantrel-icmp-helper
readonly exit_button_x=356 exit_button_y=260  # 終了: tab strip 8 + page 8 + button 312,216 + half its size

deb=$(scripts/package.sh build-package | tail -n 1)
[ -f "$deb" ] || { echo "FAIL: no package was built" >&2; exit 1; }
echo "package: $deb"
# Packed a second time from the same build, a little later: it must come out byte for byte the same.
first_deb=$(mktemp --suffix=.deb)
cp "$deb" "$first_deb"
sleep 1
scripts/package.sh build-package > /dev/null

work=$(mktemp -d)
chmod 755 "$work"  # the window runs as nobody and must reach its files
namespace="vp$$r$RANDOM"
xvfb_pid=""
app_pid=""
statoverride_added=false
# Whether dpkg knows vantrel in any state but "not installed" (installed, or removed with its
# configuration kept).
vantrel_known() {
  local status
  status=$(dpkg-query -W -f='${db:Status-Status}' vantrel 2> /dev/null) || return 1
  [ -n "$status" ] && [ "$status" != not-installed ]
}
purge_vantrel() {
  vantrel_known || return 0
  DEBIAN_FRONTEND=noninteractive apt-get purge -y vantrel >> "$work/apt.log" 2>&1
}
cleanup() {
  [ -n "$app_pid" ] && kill -KILL "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  $statoverride_added && dpkg-statoverride --remove "$helper_path" 2> /dev/null
  purge_vantrel
  tests/testbed/testbed.sh down "$namespace"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# fail, expect_run, expect_result (each run's status, standard output and standard error exactly).
# shellcheck source=../tests/testbed/testbed-checks.sh
source tests/testbed/testbed-checks.sh

# --- contents -------------------------------------------------------------------------------
expected_files=(
  etc/vantrel/icmp-helper.conf
  usr/bin/vantrel
  usr/bin/vantrel-sweep
  usr/libexec/vantrel/vantrel-icmp-helper
  usr/share/applications/$app_id.desktop
  usr/share/metainfo/$app_id.metainfo.xml
  usr/share/icons/hicolor/scalable/apps/vantrel.svg
  usr/share/vantrel/readme.txt
  usr/share/man/man1/vantrel.1.gz
  usr/share/man/man1/vantrel-sweep.1.gz
  usr/share/man/man8/vantrel-icmp-helper.8.gz
  usr/share/bash-completion/completions/vantrel-sweep
  usr/share/doc/vantrel/copyright
  usr/share/doc/vantrel/changelog.gz
  usr/share/lintian/overrides/vantrel
)
icon_sizes=(16 22 24 32 48 64 128 256)
for size in "${icon_sizes[@]}"; do expected_files+=("usr/share/icons/hicolor/${size}x${size}/apps/vantrel.png"); done

# Every program the build makes is shipped, apart from the benchmarks and the test tools.
readonly not_shipped=(window-bench range-store-bench names-driver-bench vantrel-resolve-names vantrel-test-dns)
for program in build-package/bin/*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  name=$(basename "$program")
  [[ " ${not_shipped[*]} " == *" $name "* ]] && continue
  printf '%s\n' "${expected_files[@]}" | grep -q "/$name\$" || fail "the build makes $name, but the expected package contents lack it"
done

dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | sort > "$work/contents"
# The helper's settings are the administrator's: a conffile, root's, which no one else may write.
dpkg-deb -I "$deb" conffiles 2> /dev/null | grep -qx /etc/vantrel/icmp-helper.conf ||
  fail "the package does not list /etc/vantrel/icmp-helper.conf as a conffile: $(dpkg-deb -I "$deb" conffiles 2>&1)"
dpkg-deb -c "$deb" | awk '$6 == "./etc/vantrel/icmp-helper.conf" { print $1, $2 }' | grep -qx -- '-rw-r--r-- root/root' ||
  fail "the helper's settings file is not -rw-r--r-- root/root: $(dpkg-deb -c "$deb" | grep icmp-helper.conf)"
printf '%s\n' "${expected_files[@]}" | sort > "$work/expected-contents"
diff "$work/expected-contents" "$work/contents" > "$work/contents.diff" ||
  fail "package contents differ from the expected list (< missing, > unexpected):$(printf '\n'; cat "$work/contents.diff")"

root="$work/root"
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x could not unpack the package"
for size in "${icon_sizes[@]}"; do
  png="$root/usr/share/icons/hicolor/${size}x${size}/apps/vantrel.png"
  [ -f "$png" ] && { file -b "$png" | grep -q "PNG image data, $size x $size," || fail "$png is not $size x $size"; }
done
# The helper's privilege comes from the postinst, on the installed system; the package holds
# plain programs.
for program in usr/bin/vantrel usr/bin/vantrel-sweep "${helper_path#/}"; do
  [ "$(stat -c %a "$root/$program")" = 755 ] || fail "$program is not mode 755"
done
dpkg-deb -f "$deb" Depends | tr ',' '\n' | grep -qE '^ *libcap2-bin( |$)' ||
  fail "the package does not depend on libcap2-bin (setcap, for the postinst): $(dpkg-deb -f "$deb" Depends)"

# --- freedesktop files and lintian ------------------------------------------------------------
desktop="$root/usr/share/applications/$app_id.desktop"
metainfo="$root/usr/share/metainfo/$app_id.metainfo.xml"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -qx 'Exec=vantrel' "$desktop" || fail "the desktop entry does not start usr/bin/vantrel"
grep -qx 'Icon=vantrel' "$desktop" || fail "the desktop entry does not name the vantrel icon"
grep -q 'Name\[ja\]=' "$desktop" && grep -q '^Categories=.*Network;' "$desktop" ||
  fail "the desktop entry lacks a Japanese name or the Network category"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
  fail "the metainfo does not launch the desktop entry"

echo "lintian:"
lintian --fail-on error "$deb" 2>&1 | grep -v '^running with root privileges' | tee "$work/lintian.txt"
[ "${PIPESTATUS[0]}" -eq 0 ] || fail "lintian reports errors"

# --- versions and options ---------------------------------------------------------------------
sweep="$root/usr/bin/vantrel-sweep"
package_version=$(dpkg-deb -f "$deb" Version)
printf 'vantrel-sweep %s\n' "$package_version" > "$work/version-expected"
expect_run version 0 "$work/version-expected" "" "$sweep" --version
changelog_version=$(dpkg-parsechangelog -l packaging/debian/changelog -S Version)
[ "$changelog_version" = "$package_version" ] ||
  fail "packaging/debian/changelog's newest entry is $changelog_version, the package is $package_version"
head -n 1 "$root/usr/share/vantrel/readme.txt" | grep -qF "Version $package_version" ||
  fail "readme.txt's first line does not name version $package_version"
release_version=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n 1 | cut -d'"' -f2)
[ "$release_version" = "$package_version" ] ||
  fail "the metainfo's newest release is $release_version, the package is $package_version"

# Options as --help lists them: "-t, --timeout MS" and "--version" lines.
"$sweep" --help > "$work/help.out" 2> "$work/help.err"
expect_result help 0 $? - ""
grep -oE '^ +(-[[:alpha:]], )?--[[:alnum:]-]+' "$work/help.out" | tr -d ' ' | tr ',' '\n' | sort -u > "$work/options"
[ -s "$work/options" ] || fail "no options found in vantrel-sweep --help"
LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$root/usr/share/man/man1/vantrel-sweep.1.gz" > "$work/man.txt" 2> "$work/man.err" ||
  fail "man could not show vantrel-sweep's manual page: $(cat "$work/man.err")"
bash -c 'source "$1"; COMP_WORDS=(vantrel-sweep -); COMP_CWORD=1; _vantrel_sweep; printf "%s\n" "${COMPREPLY[@]}"' \
  _ "$root/usr/share/bash-completion/completions/vantrel-sweep" > "$work/completed.out" 2> "$work/completed.err"
expect_result completion 0 $? - ""
sort -u "$work/completed.out" > "$work/completed"
while read -r option; do
  grep -qE -- "(^|[ ,])$option([ ,=]|$)" "$work/man.txt" || fail "the manual page of vantrel-sweep lacks $option"
done < "$work/options"
diff "$work/options" "$work/completed" > /dev/null ||
  fail "bash completion offers other options than --help lists:$(printf '\n'; diff "$work/options" "$work/completed")"

# Every program the package installs has a manual page, and each page reads without a troff
# warning also where the terminal shows no Japanese (the C locale: the English glosses alone).
for program in usr/bin/vantrel usr/bin/vantrel-sweep usr/libexec/vantrel/vantrel-icmp-helper; do
  name=$(basename "$program")
  page=$(ls "$root"/usr/share/man/man[18]/"$name".[18].gz 2>/dev/null | head -n 1)
  [ -n "$page" ] || { fail "$program has no manual page"; continue; }
  for locale in C C.UTF-8; do
    LC_ALL=$locale MANWIDTH=80 man --warnings -l "$page" > /dev/null 2> "$work/man-warnings.err" ||
      fail "man could not show $name's manual page in the $locale locale"
    [ -s "$work/man-warnings.err" ] &&
      fail "$name's manual page warns in the $locale locale: $(head -n 3 "$work/man-warnings.err")"
  done
done
# The package packed twice from the same commit: the same bytes.
cmp -s "$first_deb" "$deb" || fail "two packings of the same commit gave different packages"
rm -f "$first_deb"

# --- the programs at work, in a namespace with loopback only ----------------------------------
testbed_dir=$(tests/testbed/testbed.sh up "$namespace" isolated) || { fail "no testbed"; exit 1; }
scanner=$(cat "$testbed_dir/scanner")
in_namespace() { ip netns exec "$scanner" "$@"; }
# The namespace has no default route, so the local address the window offers for an empty list is
# the host name's, which its hosts file gives here (as Debian's does).
readonly host_address=127.0.1.1
echo "$host_address $(cat /proc/sys/kernel/hostname)" >> "/etc/netns/$scanner/hosts"

printf 'ＩＰアドレス,コンピュータ名\n127.0.0.1,localhost\n127.0.0.2,\n127.0.0.3,\n' > "$work/sweep-expected.csv"
expect_run sweep 0 "$work/sweep-expected.csv" "" in_namespace "$sweep" 127.0.0.1-127.0.0.3

# The window as an ordinary user: the program's folder (usr/bin) is not writable, so the list goes
# to $XDG_CONFIG_HOME/vantrel/, which the program creates.
mkdir -p "$work/config" "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
chown nobody:nogroup "$work/config" "$work/home" "$work/runtime"
exec 3> "$work/display"
# Started without the shell function, so that $! is the server itself and the cleanup stops it.
ip netns exec "$scanner" Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(cat "$work/display")"
# strace records which files the window looks at (it follows the program through setpriv). No
# session bus: without one, libdbus would start its own daemon for the window, which outlives it,
# and strace, following it, would not end with the window.
ip netns exec "$scanner" strace -f -qq -e trace=%file -o "$work/window.trace" \
  setpriv --reuid=nobody --regid=nogroup --clear-groups \
  env -i PATH=/usr/bin:/bin LANG=C.UTF-8 DISPLAY="$display" HOME="$work/home" \
  XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" DBUS_SESSION_BUS_ADDRESS=disabled: \
  "$root/usr/bin/vantrel" > "$work/window.log" 2>&1 &
app_pid=$!
window=$(timeout 30 ip netns exec "$scanner" env DISPLAY="$display" xdotool search --sync --limit 1 --name '^Vantrel$')
if [ -z "$window" ]; then
  fail "the window did not appear: $(cat "$work/window.log")"
else
  sleep 0.5
  in_namespace env DISPLAY="$display" xdotool mousemove --window "$window" "$exit_button_x" "$exit_button_y" click 1 ||
    fail "xdotool could not click 終了"
  for _ in $(seq 200); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$app_pid" 2>/dev/null; then
    fail "the window did not close on 終了: $(cat "$work/window.log")"
  else
    wait "$app_pid"
    status=$?
    app_pid=""
    [ $status -eq 0 ] || fail "the window exited with status $status: $(cat "$work/window.log")"
  fi
fi
settings="$work/config/vantrel/Kestrami.dat"
if [ -f "$settings" ]; then
  [ "$(stat -c %U "$settings")" = nobody ] || fail "$settings is not the user's"
  # A new settings file: the program's name and file version, then the one checked range.
  printf '[Info]\r\nTitle=Vantrel\r\nVersion=2.0.3\r\n[IpAdd]\r\nIpAddCount=1\r\nIpAdd0=1 %-16s- %s\r\nIndex=0\r\n' \
    "$host_address" "$host_address" > "$work/settings-expected"
  cmp -s "$work/settings-expected" "$settings" ||
    fail "the saved list is not the local host's range alone (< expected, > saved):$(printf '\n'; diff "$work/settings-expected" "$settings")"
else
  fail "the window saved no list under XDG_CONFIG_HOME: $(cat "$work/window.log")"
fi
[ -e "$root/usr/bin/Kestrami.dat" ] && fail "the window wrote Kestrami.dat beside the installed program"
# readme.txt: beside the program first, then the data folder the package puts it in.
grep -oE "\"($root/usr/bin|/usr/share/vantrel)/readme.txt\"" "$work/window.trace" | uniq | tr -d '"' > "$work/readme-lookups"
printf '%s\n' "$root/usr/bin/readme.txt" /usr/share/vantrel/readme.txt | cmp -s - "$work/readme-lookups" ||
  fail "the window did not look for readme.txt beside itself, then in /usr/share/vantrel:$(printf '\n'; cat "$work/readme-lookups")"

# --- the maintainer scripts, in a throwaway root ------------------------------------------------
# Each case gets a fresh root holding the helper as dpkg unpacks it (mode 0755, no capability)
# and runs the package's own script there (DPKG_ROOT), as root, with an empty administrative
# folder for dpkg-statoverride.
control="$work/control"
dpkg-deb -e "$deb" "$control" || fail "dpkg-deb -e could not unpack the control files"
for script in postinst postrm; do
  [ -x "$control/$script" ] || fail "the package has no executable $script"
done
# Two setcaps that always fail as libcap2-bin's does (status 1, the file and strerror on standard
# error, in the C locale): one as on a file system without extended attributes, one refused.
fake_setcap() {  # folder, strerror text
  mkdir "$1"
  # The fake's own $2 is the file (setcap cap_net_raw+ep FILE), hence left unexpanded here.
  # shellcheck disable=SC2016
  printf '#!/bin/sh\necho "Failed to set capabilities on file '\''$2'\'': %s" >&2\nexit 1\n' "$2" > "$1/setcap"
  chmod 755 "$1/setcap"
}
fake_setcap "$work/failing-setcap" "Operation not supported"
fake_setcap "$work/refusing-setcap" "Operation not permitted"
helper_state() {  # file: "mode capabilities", e.g. "4755 none" or "755 cap_net_raw=ep"
  local caps
  caps=$(getcap "$1" | awk '{ print $2 }')
  echo "$(stat -c %a "$1") ${caps:-none}"
}
fresh_root() {  # name: prints the root's folder
  local fake="$work/roots/$1"
  mkdir -p "$fake$(dirname "$helper_path")" "$fake/var/lib/dpkg"
  cp "$root$helper_path" "$fake$helper_path"
  chmod 755 "$fake$helper_path"
  echo "$fake"
}
# name, what to do before (none | setuid | statoverride | setuid+cap), PATH, script and argument,
# the helper's "mode capabilities" expected after it, and what the script is to say on standard
# error: why the helper is made set-user-ID (fallback), that setcap failed and the helper is left
# without privilege (refused), or nothing (quiet).
maintainer_case() {
  local name=$1 before=$2 path=$3 script=$4 argument=$5 expected=$6 says=$7 fake status got
  fake=$(fresh_root "$name")
  case "$before" in
    setuid) chmod 4755 "$fake$helper_path" ;;
    setuid+cap) chmod 4755 "$fake$helper_path" && setcap cap_net_raw+ep "$fake$helper_path" ;;
    statoverride) dpkg-statoverride --root "$fake" --add root root 0755 "$helper_path" ;;
  esac
  env -i PATH="$path" DPKG_ROOT="$fake" sh "$control/$script" "$argument" > "$work/$name.out" 2> "$work/$name.err"
  status=$?
  [ $status -eq 0 ] || fail "$name: $script $argument exited with status $status: $(cat "$work/$name.err")"
  [ -s "$work/$name.out" ] && fail "$name: $script wrote to standard output: $(cat "$work/$name.out")"
  case "$says" in
    quiet)
      [ -s "$work/$name.err" ] && fail "$name: $script said: $(cat "$work/$name.err")" ;;
    fallback)
      grep -q "setcap cap_net_raw+ep failed on $helper_path" "$work/$name.err" && grep -q 'set-user-ID root' "$work/$name.err" ||
        fail "$name: $script did not say why the helper is made set-user-ID: $(cat "$work/$name.err")" ;;
    refused)
      grep -q "setcap cap_net_raw+ep failed on $helper_path: .*Operation not permitted" "$work/$name.err" &&
        grep -q 'left without privilege' "$work/$name.err" ||
        fail "$name: $script did not say that setcap failed and the helper is left without privilege: $(cat "$work/$name.err")"
      grep -q 'set-user-ID root' "$work/$name.err" &&
        fail "$name: $script spoke of set-user-ID root after a refused setcap: $(cat "$work/$name.err")" ;;
  esac
  got=$(helper_state "$fake$helper_path")
  [ "$got" = "$expected" ] || fail "$name: the helper is \"$got\" after $script $argument, expected \"$expected\""
}
system_path=/usr/sbin:/usr/bin:/sbin:/bin
maintainer_case postinst_setcap none "$system_path" postinst configure "755 cap_net_raw=ep" quiet
maintainer_case postinst_setcap_after_setuid setuid "$system_path" postinst configure "755 cap_net_raw=ep" quiet
maintainer_case postinst_setuid_fallback none "$work/failing-setcap:$system_path" postinst configure "4755 none" fallback
maintainer_case postinst_setcap_refused none "$work/refusing-setcap:$system_path" postinst configure "755 none" refused
maintainer_case postinst_setcap_refused_after_setuid setuid "$work/refusing-setcap:$system_path" postinst configure "755 none" refused
maintainer_case postinst_statoverride statoverride "$system_path" postinst configure "755 none" quiet
maintainer_case postrm_purge_leftover setuid+cap "$system_path" postrm purge "755 none" quiet

# --- installed with apt-get, used by an ordinary user, reinstalled, purged ---------------------
purge_vantrel || fail "could not purge the vantrel installed before: $(tail -n 5 "$work/apt.log")"
user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
# Datagram ICMP closed for every group, as Debian 12 has it: ping needs the helper.
in_namespace sysctl -qw net.ipv4.ping_group_range="1 0" || fail "cannot close datagram ICMP in the namespace"
check_installed() {  # name
  local name=$1 caps
  caps=$(getcap "$helper_path")
  [ "$caps" = "$helper_path cap_net_raw=ep" ] || fail "$name: the helper's capabilities are \"$caps\", not exactly cap_net_raw=ep"
  [ "$(stat -c '%a %U' "$helper_path")" = "755 root" ] || fail "$name: the helper is $(stat -c '%a %U' "$helper_path")"
  for program in /usr/bin/vantrel /usr/bin/vantrel-sweep; do
    [ -z "$(getcap "$program")" ] || fail "$name: $program has a capability: $(getcap "$program")"
    [ "$(stat -c %a "$program")" = 755 ] || fail "$name: $program is mode $(stat -c %a "$program")"
  done
  expect_run "$name-sweep" 0 "$work/sweep-expected.csv" "" \
    in_namespace timeout 60 "${user[@]}" env -i PATH=/usr/bin:/bin HOME=/nonexistent LANG=C.UTF-8 \
    /usr/bin/vantrel-sweep 127.0.0.1-127.0.0.3
}
apt_install() {  # name, apt-get arguments
  local name=$1
  shift
  DEBIAN_FRONTEND=noninteractive apt-get install -y "$@" > "$work/$name.apt.log" 2>&1 ||
    fail "$name: apt-get install $* failed: $(tail -n 5 "$work/$name.apt.log")"
}
apt_install install "$repo/$deb"
check_installed installed
apt_install reinstall --reinstall "$repo/$deb"
check_installed reinstalled

# The administrator's owner and mode stand: no capability is added then.
dpkg-statoverride --add root root 0755 "$helper_path" && statoverride_added=true ||
  fail "dpkg-statoverride --add failed"
apt_install reinstall_statoverride --reinstall "$repo/$deb"
[ -z "$(getcap "$helper_path")" ] || fail "a dpkg-statoverride was overruled: $(getcap "$helper_path")"
dpkg-statoverride --remove "$helper_path" && statoverride_added=false

DEBIAN_FRONTEND=noninteractive apt-get purge -y vantrel > "$work/purge.apt.log" 2>&1 ||
  fail "apt-get purge vantrel failed: $(tail -n 5 "$work/purge.apt.log")"
vantrel_known && fail "vantrel is still known to dpkg after the purge"
for file in "${expected_files[@]}"; do
  [ -e "/$file" ] && fail "/$file remains after the purge"
done
for folder in /usr/libexec/vantrel /usr/share/vantrel /usr/share/doc/vantrel; do
  [ -e "$folder" ] && fail "$folder remains after the purge"
done
[ -z "$(dpkg-statoverride --list "$helper_path")" ] || fail "a dpkg-statoverride for the helper remains"
left=$(getcap -r /usr/bin /usr/libexec 2> /dev/null | grep vantrel)
[ -z "$left" ] || fail "a vantrel file with a capability remains: $left"

if [ $failures -eq 0 ]; then
  echo "package check passed: $deb"
  exit 0
fi
echo "package check: $failures failure(s)"
exit 1
