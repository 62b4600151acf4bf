#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what building and running need (scripts/packages.sh: run_packages, only those
# still missing), builds the programs into build/, then starts parabolaris in this terminal.
# The list of best players (toplijst.dat) lives in the current directory; a default one is
# put there first when there is none.
# --dry-run: installs, builds and starts nothing; lists the packages it would install here
# and those a machine with nothing installed would get.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$repo/scripts/packages.sh"

if [[ ${1-} == --dry-run ]]; then
    mapfile -t missing < <(missing_packages "${run_packages[@]}")
    echo "run.sh would install here: ${missing[*]:-nothing}"
    mapfile -t fresh < <(fresh_install "${run_packages[@]}")
    echo "on a machine with nothing installed (${#fresh[@]} packages): ${fresh[*]}"
    exit 0
fi
(($# == 0)) || { echo "usage: run.sh [--dry-run]" >&2; exit 2; }

install_packages "${run_packages[@]}"
# The tests and the class server stay configured where their packages are there
# (scripts/setup.sh), so the two scripts share build/ without configuring it back and forth;
# like setup.sh it links the C++ runtime into the programs, which start faster so.
testing=OFF server=OFF
# (The server's tests talk to it through cpp-httplib, a test package too.)
[[ -z $(missing_packages googletest libgtest-dev libcpp-httplib-dev) ]] && testing=ON
[[ -z $(missing_packages libsqlite3-dev libboost-dev) ]] && server=ON
generator=()
[[ -f "$repo/build/CMakeCache.txt" ]] || generator=(-G Ninja)
cmake -S "$repo" -B "$repo/build" "${generator[@]}" -DPARABOLARIS_WERROR=ON -DBUILD_TESTING=$testing \
    -DPARABOLARIS_SERVER=$server -DPARABOLARIS_STATIC_RUNTIME=ON >/dev/null
cmake --build "$repo/build" --target parabolaris schoonmaker standaardlijst

if [[ ! -e toplijst.dat ]]; then
    "$repo/build/standaardlijst"
fi
exec "$repo/build/parabolaris"
