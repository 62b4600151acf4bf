#!/usr/bin/env bash
# Sets up and builds, runs every test (unit, behaviour, end-to-end, and the web version in
# headless chromium), then the unit and behaviour tests once more under AddressSanitizer
# and UndefinedBehaviorSanitizer.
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

# The web version in headless chromium, compared with the scripted machine (build/web_reference).
if command -v chromium >/dev/null && command -v emcmake >/dev/null; then
    echo "== browser tests"
    if bash "$repo/scripts/build_web.sh"; then
        node "$repo/tests/web/browser_test.mjs" "$repo/build-web/site" "$repo/build/web_reference" ||
            failed+=("browser tests")
    else
        failed+=("web build")
    fi
fi

echo "== unit and behaviour tests under ASan and UBSan"
asan="$repo/build/asan"
# Unoptimised: a quarter of the compile time, and the checks stay the same.
cmake -S "$repo" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPARABOLARIS_SANITIZE=ON -DPARABOLARIS_TERMINAL=OFF >/dev/null
if cmake --build "$asan" --target unit_tests >/dev/null; then
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$asan/unit_tests" --gtest_brief=1 || failed+=("sanitizer run")
else
    cmake --build "$asan" --target unit_tests || true  # show the errors
    failed+=("sanitizer build")
fi

if ((${#failed[@]} > 0)); then
    echo "FAILED: ${failed[*]}" >&2
    exit 1
fi
echo "All tests passed."
