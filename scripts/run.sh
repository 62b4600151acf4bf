#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what building and running need (scripts/packages.sh: run_packages, only those
# still missing), builds the programs into build/, then starts parabolaris in this terminal.
# The class server is built too where all of its packages (server_packages) are there; where
# some are not, one line says which, and the game starts all the same.
# The list of best players (toplijst.dat) lives in the current directory; a default one is
# put there first when there is none.
# --dry-run: installs, builds and starts nothing; lists the packages it would install here,
# those a machine with nothing installed would get, and what it would leave out.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$repo/scripts/packages.sh"

if [[ ${1-} == --dry-run ]]; then
    mapfile -t missing < <(missing_packages "${run_packages[@]}")
    echo "run.sh would install here: ${missing[*]:-nothing}"
    mapfile -t fresh < <(fresh_install "${run_packages[@]}")
    echo "on a machine with nothing installed (${#fresh[@]} packages): ${fresh[*]}"
    # Those the run packages do not bring along (libcpp-httplib-dev brings libssl-dev).
    mapfile -t left_out < <(server_missing | grep -vxF -f <(apt-get install --simulate --no-install-recommends \
        "${run_packages[@]}" 2>/dev/null | sed -n 's/^Inst \([^ :]*\).*/\1/p'; echo .) || true)
    if ((${#left_out[@]} > 0)); then
        echo "run.sh would leave out klasserver (the class server): not installed: ${left_out[*]}"
    else
        echo "run.sh would build klasserver (the class server) too"
    fi
    exit 0
fi
(($# == 0)) || { echo "usage: run.sh [--dry-run]" >&2; exit 2; }

install_packages "${run_packages[@]}"
# The tests stay configured where their packages are there (scripts/setup.sh), so the two
# scripts share build/ without configuring it back and forth; the class server is built where
# CMake finds all of its libraries (AUTO). Like setup.sh it links the C++ runtime into the
# programs, which start faster so.
testing=OFF
# (The server's tests talk to it through cpp-httplib, a test package too.)
[[ -z $(missing_packages googletest libgtest-dev libcpp-httplib-dev) ]] && testing=ON
generator=()
[[ -f "$repo/build/CMakeCache.txt" ]] || generator=(-G Ninja)
mkdir -p "$repo/build"
configure_log="$repo/build/run-configure.log"
if ! cmake -S "$repo" -B "$repo/build" "${generator[@]}" -DPARABOLARIS_WERROR=ON -DBUILD_TESTING=$testing \
    -DPARABOLARIS_SERVER=AUTO -DPARABOLARIS_STATIC_RUNTIME=ON >"$configure_log" 2>&1; then
    cat "$configure_log" >&2
    echo "run.sh: configuring failed (CMake's messages above, also in $configure_log)" >&2
    exit 1
fi
left_out=$(sed -n 's/^PARABOLARIS_SERVER_MISSING:INTERNAL=//p' "$repo/build/CMakeCache.txt")
if [[ -n $left_out ]]; then
    echo "run.sh: klasserver (the class server) left out: not installed: $left_out (bash scripts/setup.sh installs them)"
fi
cmake --build "$repo/build" --target parabolaris schoonmaker standaardlijst

if [[ ! -e toplijst.dat ]]; then
    "$repo/build/standaardlijst"
fi
exec "$repo/build/parabolaris"
