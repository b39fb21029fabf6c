#!/usr/bin/env bash
# Builds the Debian package: a Release build for /usr with Debian's hardening flags in
# build-package/ (or the folder given), then CPack. Prints the package's path last.
#   scripts/package.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-package}

scripts/install-deps.sh --build
# The same commit gives the same package, byte for byte: every file time is the newest changelog
# entry's (as Debian's own builds take it), and files get the same modes whatever the umask.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(dpkg-parsechangelog -l packaging/debian/changelog -S Timestamp)}
export SOURCE_DATE_EPOCH
umask 022
# The flags Debian's own packages are built with (fortified functions, stack protector, full RELRO).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxx_flags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
linker_flags=$(dpkg-buildflags --get LDFLAGS)
options=(
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX=/usr
  -DVANTREL_BUILD_TESTS=OFF
  "-DCMAKE_CXX_FLAGS=$cxx_flags"
  "-DCMAKE_EXE_LINKER_FLAGS=$linker_flags"
)
[ "${CI:-}" = "true" ] && options+=(-DVANTREL_WERROR=ON)

rm -f "$build_dir"/vantrel_*.deb
cmake -S . -B "$build_dir" "${options[@]}" >/dev/null
cmake --build "$build_dir" --target package -j "$(nproc)" >&2
ls "$build_dir"/vantrel_*.deb
