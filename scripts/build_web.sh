#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the web version into build-web/site: index.html, page.js, page.css, parabolaris.js,
# parabolaris.wasm, the font, the service worker, manifest and icon, each with a .br and a .gz
# copy, a static folder that any web server can serve. build-web/test-site is the same page
# with the browser tests' hooks (a still clock), never for pupils.
# Run scripts/setup.sh first (it installs emscripten). Arguments go to cmake, e.g.
# -DPARABOLARIS_WERROR=ON as the test command gives.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Debian's emscripten needs Debian's node modules, whichever node is first on PATH.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
emcmake cmake -S "$repo" -B "$repo/build-web" -G Ninja "$@" >/dev/null
cmake --build "$repo/build-web" -- --quiet
