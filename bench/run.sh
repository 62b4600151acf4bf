#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The benchmark: sets up and builds (scripts/setup.sh), then prints every table, each
# figure beside its reference from the same run. --short: fewer and shorter runs (CI);
# it fails only when it cannot run, never on a figure.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$repo/scripts/setup.sh"
build="$repo/build"
for program in bench_terminal bench_machine bench_getch parabolaris; do
    [[ -x "$build/$program" ]] || { echo "bench: $build/$program was not built" >&2; exit 1; }
done
"$build/bench_terminal" "$build" "$@"
"$build/bench_machine" "$@"
# The web version's figures, where the page can be built and a browser runs it.
if command -v chromium >/dev/null && command -v emcmake >/dev/null; then
    echo "== web version (first screen, bytes transferred, CPU while waiting for a key)"
    bash "$repo/web/bench" "$@"
fi
