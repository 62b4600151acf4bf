#!/usr/bin/env bash
# Sets up and builds, runs every test (unit, behaviour and end-to-end), then the unit
# and behaviour tests and a short fuzzer slice once more under AddressSanitizer and
# UndefinedBehaviorSanitizer.
# Exits non-zero when anything fails.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$repo/scripts/setup.sh"

failed=()

echo "== unit and behaviour tests"
# The summary and any failure's output, not a line per passing test.
ctest --test-dir "$repo/build" -E '^e2e\.' -j"$(nproc)" --output-on-failure |
    grep -vE '^ *(Start +[0-9]+:|[0-9]+/[0-9]+ Test +#)' || failed+=("unit tests")

# One at a time: they measure tone lengths, key delays and CPU use.
echo "== end-to-end tests"
ctest --test-dir "$repo/build" -R '^e2e\.' --output-on-failure || failed+=("end-to-end tests")

echo "== unit and behaviour tests under ASan and UBSan"
asan="$repo/build/asan"
# Unoptimised: a quarter of the compile time, and the checks stay the same.
cmake -S "$repo" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPARABOLARIS_SANITIZE=ON -DPARABOLARIS_TERMINAL=OFF >/dev/null
if cmake --build "$asan" --target unit_tests fuzz_programs >/dev/null; then
    # A bound on the whole pass; a single stuck test is named by the suite's own watchdog.
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        timeout -k 10 1800 "$asan/unit_tests" --gtest_brief=1 || failed+=("sanitizer run")
    echo "== fuzzer slice under ASan and UBSan"
    # Both programs, seeded random and answering keys for a few seconds; any sanitizer
    # report, hang, write off the screen or stray exception fails it.
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:abort_on_error=1 \
        timeout -k 10 300 "$asan/fuzz_programs" --seconds 5 --seed 1 || failed+=("fuzzer slice")
else
    cmake --build "$asan" --target unit_tests fuzz_programs || true  # show the errors
    failed+=("sanitizer build")
fi

if ((${#failed[@]} > 0)); then
    echo "FAILED: ${failed[*]}" >&2
    exit 1
fi
echo "All tests passed."
