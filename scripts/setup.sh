#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages that the build, the programs and the tests need (only
# those still missing), then configures and builds everything into build/, with
# warnings as errors (PARABOLARIS_WERROR): this is our own check.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(
    g++ cmake ninja-build pkg-config       # the build
    libncurses-dev libsdl2-dev libasound2-dev  # terminal, sound
    libcups2-dev                            # printing
    googletest libgtest-dev                 # unit and behaviour tests
    tmux procps                             # end-to-end tests (pgrep)
    cups-daemon cups-client                 # the tests' private print scheduler
    faketime                                # clock moved on in the clock-guard test
    clang                                   # the second compiler of the test command
    dpkg-dev man-db                         # the package check: dpkg-shlibdeps, man -l
    libvterm-dev dialog whiptail            # the benchmark: screen replay, reference programs
    # The web build and its browser tests: compiler, the page's font, a browser to test in.
    emscripten nodejs fonts-dejavu-core python3-fonttools python3-brotli chromium firefox-esr brotli
    # The class server: HTTP, JSON, its two database engines (the tests start a private PostgreSQL).
    libcpp-httplib-dev nlohmann-json3-dev libsqlite3-dev sqlite3 libssl-dev libpqxx-dev postgresql
    # Printing to PostScript and driverless queues through the real filters; text out of the jobs.
    cups-filters ghostscript poppler-utils cups-ipp-utils
    cups-ppdc cups-core-drivers             # the generic PostScript model (ppdc) and the pstops filter
    # The source package and its check; fault injection in the tests.
    debhelper lintian fakeroot strace wrk
)

# Debian's nodejs comes without npm; a Node.js that ships its own npm needs no package for it.
command -v npm >/dev/null || packages+=(npm)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if ((${#missing[@]} > 0)); then
    echo "setup: installing ${missing[*]}"
    sudo=()
    if ((EUID != 0)); then
        command -v sudo >/dev/null || { echo "setup: run as root (or install sudo) to install ${missing[*]}" >&2; exit 1; }
        sudo=(sudo)
    fi
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The browser tests' driver (puppeteer-core drives chromium and firefox-esr; it downloads no browser).
if [[ ! -d "$repo/tests/web/node_modules/puppeteer-core" ]] || [[ "$repo/tests/web/package-lock.json" -nt "$repo/tests/web/node_modules" ]]; then
    (cd "$repo/tests/web" && npm ci --no-audit --no-fund --loglevel=error >/dev/null) && touch "$repo/tests/web/node_modules"
fi

if [[ -f "$repo/build/CMakeCache.txt" ]]; then
    cmake -S "$repo" -B "$repo/build" -DPARABOLARIS_WERROR=ON >/dev/null
else
    cmake -S "$repo" -B "$repo/build" -G Ninja -DPARABOLARIS_WERROR=ON >/dev/null
fi
quiet=()
grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$repo/build/CMakeCache.txt" && quiet=(-- --quiet)
cmake --build "$repo/build" "${quiet[@]}"
