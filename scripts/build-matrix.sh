#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every build type (Debug, RelWithDebInfo, Release) with g++ and with clang++, warnings
# as errors, each built in full into build/matrix/ and tested: the unit and behaviour
# tests for all six, the end-to-end tests too for the g++ builds. Slower than
# scripts/test.sh, which builds the default, sanitizer, clang++ and Release variants.
# Exits non-zero when anything fails.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$repo/scripts/setup.sh"

failed=()
for compiler in g++ clang++; do
    for type in Debug RelWithDebInfo Release; do
        dir="$repo/build/matrix/$compiler-$type"
        echo "== $compiler $type"
        cmake -S "$repo" -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE="$type" \
            -DPARABOLARIS_WERROR=ON >/dev/null
        if ! cmake --build "$dir" -- --quiet; then
            failed+=("$compiler $type build")
            continue
        fi
        tests=(-E '^e2e\.')
        [[ $compiler == g++ ]] && tests=()
        # End-to-end tests one at a time: they measure tone lengths and key delays.
        ctest --test-dir "$dir" "${tests[@]}" --output-on-failure >"$dir/ctest.log" 2>&1 ||
            { tail -40 "$dir/ctest.log"; failed+=("$compiler $type tests"); }
        grep -E "tests passed" "$dir/ctest.log" || true
    done
done

if ((${#failed[@]} > 0)); then
    echo "FAILED: ${failed[*]}" >&2
    exit 1
fi
echo "All builds passed."
