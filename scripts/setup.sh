#!/usr/bin/env bash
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
    emscripten nodejs fonts-dejavu-core python3-fonttools python3-brotli chromium
)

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

if [[ -f "$repo/build/CMakeCache.txt" ]]; then
    cmake -S "$repo" -B "$repo/build" -DPARABOLARIS_WERROR=ON >/dev/null
else
    cmake -S "$repo" -B "$repo/build" -G Ninja -DPARABOLARIS_WERROR=ON >/dev/null
fi
quiet=()
grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$repo/build/CMakeCache.txt" && quiet=(-- --quiet)
cmake --build "$repo/build" "${quiet[@]}"
