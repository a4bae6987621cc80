#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# package.sh: builds the station's Debian package,
# build-package/navtex-station_VERSION_ARCH.deb: a build folder of its own,
# without the tests, with Debian's compiler flags, then CPack. Installs what
# building needs, as run.sh does; the packaging tools (scdoc, dpkg-dev) are
# in the test set of scripts/install-deps.sh and their absence is said.
#
# package.sh --from DIR: packages what the build folder DIR already holds
# (the test command's own build), without building it again from scratch.
set -euo pipefail
cd "$(dirname "$0")/.."

from=
if [ "${1:-}" = --from ]; then
  from=${2:?"package.sh --from DOSSIER : le dossier de construction manque"}
elif [ $# -gt 0 ]; then
  echo "Usage : scripts/package.sh [--from DOSSIER]" >&2
  exit 2
fi

[ -n "$from" ] || scripts/install-deps.sh

# Without the manual pages, or without dpkg-shlibdeps to find the
# dependencies, there is no package worth installing: say what is missing.
missing=()
command -v scdoc >/dev/null || missing+=(scdoc)
command -v dpkg-shlibdeps >/dev/null || missing+=(dpkg-dev)
command -v cpack >/dev/null || missing+=(cmake)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Le paquet ne peut pas être construit : il manque ${missing[*]}." >&2
  echo "Installez-les (sudo apt-get install ${missing[*]}), ou tout ce que les tests demandent :" \
       "bash scripts/install-deps.sh --tests" >&2
  exit 1
fi

# Folders 0755 and files 0644 in the package, whoever builds it.
umask 022
# The date of the latest changelog entry, as Debian does: the manual pages
# carry it, and two builds of one version give the same files.
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l packaging/debian/changelog -STimestamp)
export SOURCE_DATE_EPOCH

if [ -n "$from" ]; then
  dir=$from
  cmake --build "$dir" -j "$(nproc)"
else
  dir=build-package
  # Debian's flags with all its hardening (fortified functions, stack
  # protector, relocations read-only and bound at start) on top of the
  # usual RelWithDebInfo ones.
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
  ldflags=$(dpkg-buildflags --get LDFLAGS)
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    -DNAVTEX_TESTS=OFF -DNAVTEX_WERROR=OFF \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
fi

rm -f "$dir"/navtex-station_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
deb=$(ls "$dir"/navtex-station_*.deb)
echo "Paquet : $deb"
echo "Pour l'installer : sudo apt install ./$deb"
