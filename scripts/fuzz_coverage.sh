#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Line coverage that the fuzzer reaches in each part of the programs: builds it with gcov
# counters in build/coverage, runs it (arguments as for fuzz_programs, default 60 seconds
# of both modes) and prints the share of lines run per source file.
#   scripts/fuzz_coverage.sh [--seconds S] [--mode random|answers|both] [--seed N]
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out="$repo/build/coverage"
cmake -S "$repo" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPARABOLARIS_TERMINAL=OFF \
    -DCMAKE_CXX_FLAGS=--coverage -DCMAKE_EXE_LINKER_FLAGS=--coverage >/dev/null
cmake --build "$out" --target fuzz_programs -- -j2 >/dev/null
find "$out" -name '*.gcda' -delete
args=("$@")
((${#args[@]} > 0)) || args=(--seconds 60)
"$out/fuzz_programs" "${args[@]}" || true  # a failure is reported above; the coverage still counts

objects="$out/CMakeFiles/parabolaris_core.dir/src"
printf '\n%-34s %8s %7s\n' "source" "lines" "run"
for source in "$repo"/src/{shell,instructions,drill,exercises,game,theory,reset}/*.cpp; do
    rel=${source#"$repo/src/"}
    object="$objects/$rel.o"
    [[ -e "$objects/$rel.gcno" ]] || continue
    line=$(cd "$out" && gcov -n -o "$object" "$source" 2>/dev/null | grep -A1 "^File '$source'" | tail -1)
    percent=$(sed -n 's/^Lines executed:\([0-9.]*\)% of \([0-9]*\)$/\1/p' <<<"$line")
    total=$(sed -n 's/^Lines executed:\([0-9.]*\)% of \([0-9]*\)$/\2/p' <<<"$line")
    printf '%-34s %8s %6s%%\n' "$rel" "${total:-0}" "${percent:-0}"
done
