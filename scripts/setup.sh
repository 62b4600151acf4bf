#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages that the build, the programs and the tests need (only
# those still missing; scripts/packages.sh lists them), then configures and builds
# everything into build/, with warnings as errors (PARABOLARIS_WERROR): this is our own check.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

source "$repo/scripts/packages.sh"
packages=("${run_packages[@]}" "${test_packages[@]}")
# Debian's nodejs comes without npm; a Node.js that ships its own npm needs no package for it.
command -v npm >/dev/null || packages+=(npm)
install_packages "${packages[@]}"

# The browser tests' driver (puppeteer-core drives chromium and firefox-esr; it downloads no browser).
if [[ ! -d "$repo/tests/web/node_modules/puppeteer-core" ]] || [[ "$repo/tests/web/package-lock.json" -nt "$repo/tests/web/node_modules" ]]; then
    # A failure stops here, with npm's report: the browser tests would fail later without saying why.
    (cd "$repo/tests/web" && npm ci --no-audit --no-fund --loglevel=error >/dev/null) ||
        { echo "setup: npm ci in tests/web failed (exit code $?)" >&2; exit 1; }
    touch "$repo/tests/web/node_modules"
fi

# The programs with the C++ runtime linked in, as they start faster so; the package keeps the
# shared runtime (debian/rules leaves PARABOLARIS_STATIC_RUNTIME off), as does the Release build
# of the test command.
options=(-DPARABOLARIS_WERROR=ON -DBUILD_TESTING=ON -DPARABOLARIS_SERVER=ON -DPARABOLARIS_STATIC_RUNTIME=ON)
if [[ -f "$repo/build/CMakeCache.txt" ]]; then
    cmake -S "$repo" -B "$repo/build" "${options[@]}" >/dev/null
else
    cmake -S "$repo" -B "$repo/build" -G Ninja "${options[@]}" >/dev/null
fi
quiet=()
grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$repo/build/CMakeCache.txt" && quiet=(-- --quiet)
cmake --build "$repo/build" "${quiet[@]}"
