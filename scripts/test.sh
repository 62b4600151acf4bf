#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up and builds, runs every test (unit, behaviour, end-to-end, and the web version in
# headless chromium and firefox-esr), then the unit and behaviour tests and a short fuzzer slice once more
# under AddressSanitizer and UndefinedBehaviorSanitizer.
# Then the builds others make: everything with clang++, a g++ Release build (-O3) whose
# install is checked, the Debian package built with its tests and its autopkgtest run, run.sh
# where the class server's packages are missing in part, and a configuration without the tests.
# All with warnings as errors. Exits non-zero when anything fails.
# scripts/build-matrix.sh runs every build type with both compilers.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$repo/scripts/setup.sh"

failed=()

echo "== run.sh installs only what building and running need"
# Nothing of the tests, the web version or the benchmark, also on a machine with nothing installed.
if listing=$(bash "$repo/scripts/run.sh" --dry-run); then
    echo "$listing" | cut -c1-160
    heavy=$(sed -n 2p <<<"$listing" | tr ' ' '\n' |
        grep -xE 'chromium|firefox-esr|emscripten|nodejs|googletest|libgtest-dev|clang|tmux|postgresql|lintian' || true)
    [[ $(sed -n 1p <<<"$listing") == "run.sh would install here: nothing" && -z $heavy ]] ||
        failed+=("run.sh packages${heavy:+: $(echo $heavy)}")
else
    failed+=("run.sh --dry-run")
fi

echo "== unit and behaviour tests"
# The summary and any failure's output, not a line per passing test.
ctest --test-dir "$repo/build" -E '^e2e\.' -j"$(nproc)" --output-on-failure |
    grep -vE '^ *(Start +[0-9]+:|[0-9]+/[0-9]+ Test +#)' || failed+=("unit tests")

# Side by side, as they mostly wait on their terminals; those that measure tone lengths, key
# delays and CPU use run alone (RUN_SERIAL). Nothing else runs meanwhile.
echo "== end-to-end tests"
ctest --test-dir "$repo/build" -R '^e2e\.' -j6 --output-on-failure || failed+=("end-to-end tests")

# The browser tests spend their time waiting on pages, in two lanes beside the builds below: the
# first builds the web version, the second waits for it.
web_built=$(mktemp -u)  # holds the web build's exit code once it is done
pages_lane() {
    # The web version in headless chromium and firefox-esr, each compared with the scripted machine (build/web_reference).
    if command -v chromium >/dev/null && command -v emcmake >/dev/null; then
        echo "== browser tests"
        if bash "$repo/scripts/build_web.sh" -DPARABOLARIS_WERROR=ON; then
            echo 0 >"$web_built"
            node "$repo/tests/web/browser_test.mjs" "$repo/build-web/test-site" "$repo/build-web/site" \
                "$repo/build/web_reference" ||
                failed+=("browser tests")
            # The screen's pixels at every device pixel ratio, and the on-screen keys of a phone.
            node "$repo/tests/web/grid_test.mjs" "$repo/build-web/test-site" || failed+=("grid tests")
            node "$repo/tests/web/touch_test.mjs" "$repo/build-web/test-site" || failed+=("touch tests")
        else
            echo 1 >"$web_built"
            failed+=("web build")
        fi
    else
        echo 1 >"$web_built"
    fi
}

class_pages_lane() {
    local built=1
    if command -v chromium >/dev/null && command -v emcmake >/dev/null; then
        while [[ ! -s $web_built ]]; do sleep 1; done
        built=$(<"$web_built")
    fi
    if ((built == 0)); then
        echo "== browser tests: access, Lighthouse, class mode"
        # Keys and cells at phone, tablet and laptop sizes, axe-core, the screen reader's view, a slow load.
        node "$repo/tests/web/access_test.mjs" "$repo/build-web/test-site" || failed+=("access tests")
        # Lighthouse's marks on its mobile and desktop presets, on the school's build as klasserver --site serves it.
        node "$repo/tests/web/lighthouse_test.mjs" "$repo/build-web/site" "$repo/build/klasserver" || failed+=("Lighthouse")
        # The page's class mode, served by the real class server that replays its games.
        for browser in chrome firefox; do
            node "$repo/tests/web/klas_test.mjs" "$repo/build-web/site" "$repo/build/klasserver" "$browser" ||
                failed+=("class mode in $browser")
        done
    fi

    # The teacher's page in chromium and firefox-esr, against the real class server.
    if command -v chromium >/dev/null && command -v firefox-esr >/dev/null; then
        echo "== the teacher's page in the browsers"
        # With the web build of the browser tests above, also a derivation done in the page.
        site=()
        ((built == 0)) && site=("$repo/build-web/site")
        node "$repo/tests/web/leraar_test.mjs" "$repo/build/klasserver" "$repo/build/class_records" "${site[@]}" ||
            failed+=("teacher's page in the browsers")
    fi
}

# build_and_test NAME DIR CMAKE-ARGS...: configures DIR, builds everything, runs the unit tests.
build_and_test() {
    local name=$1 dir=$2
    shift 2
    cmake -S "$repo" -B "$dir" -G Ninja -DPARABOLARIS_WERROR=ON "$@" >/dev/null
    if cmake --build "$dir" -- --quiet >"$dir/build.log" 2>&1; then
        "$dir/unit_tests" --gtest_brief=1 || { failed+=("$name unit tests"); return 1; }
    else
        cat "$dir/build.log"
        failed+=("$name build")
        return 1
    fi
}

# sharded N SECONDS COMMAND...: a GoogleTest program as N processes side by side, each a share of
# its tests (they take free ports and folders of their own) and each bounded to SECONDS; their
# outputs one after the other.
sharded() {
    local n=$1 seconds=$2 i rc=0 out
    shift 2
    out=$(mktemp -d)
    for ((i = 0; i < n; i++)); do
        GTEST_TOTAL_SHARDS=$n GTEST_SHARD_INDEX=$i timeout -k 10 "$seconds" "$@" >"$out/$i" 2>&1 &
    done
    for ((i = 0; i < n; i++)); do wait -n || rc=1; done
    cat "$out"/*
    rm -rf "$out"
    return $rc
}

# The builds others make, each checked: sanitizers and clang++ in one lane, Release with its
# package in another.
sanitizer_lane() {
    echo "== unit and behaviour tests under ASan and UBSan"
    asan="$repo/build/asan"
    # Unoptimised: a quarter of the compile time, and the checks stay the same.
    cmake -S "$repo" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPARABOLARIS_SANITIZE=ON -DPARABOLARIS_TERMINAL=OFF \
        -DPARABOLARIS_WERROR=ON >/dev/null
    if cmake --build "$asan" --target unit_tests fuzz_programs klasserver server_tests >/dev/null; then
        # A bound on the whole pass; a single stuck test is named by the suite's own watchdog.
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            sharded 4 1800 "$asan/unit_tests" --gtest_brief=1 || failed+=("sanitizer run")
        echo "== class server under ASan and UBSan"
        # The API tests against the sanitized klasserver: a report in the server ends its process,
        # which the tests see as a refused or lost request.
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            sharded 6 600 "$asan/server_tests" --gtest_brief=1 || failed+=("class server under sanitizers")
        # The PostgreSQL engine under the same checks, on a private cluster: the engine suite (every
        # instance and fault case), the teacher's downloads, erasure and sessions, and approval, race and live board.
        pg_cluster=$(mktemp -d /tmp/klasserver-pg-XXXXXX)
        if bash "$repo/tests/server/postgres_cluster.sh" start "$pg_cluster"; then
            KLASSERVER_TEST_POSTGRES=$pg_cluster ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
                UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 sharded 4 600 "$asan/server_tests" --gtest_brief=1 \
                --gtest_filter='engines_test.*:teacher_test.downloads*:witness_teacher_test.*' || failed+=("class server on PostgreSQL under sanitizers")
        else
            failed+=("PostgreSQL cluster for the sanitizer run")
        fi
        bash "$repo/tests/server/postgres_cluster.sh" stop "$pg_cluster"
        echo "== fuzzer slice under ASan and UBSan"
        # Both programs, seeded random and answering keys for a few seconds; any sanitizer
        # report, hang, write off the screen or stray exception fails it.
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:abort_on_error=1 \
            timeout -k 10 300 "$asan/fuzz_programs" --seconds 5 --seed 1 || failed+=("fuzzer slice")
    else
        cmake --build "$asan" --target unit_tests fuzz_programs klasserver server_tests || true  # show the errors
        failed+=("sanitizer build")
    fi

    echo "== class server's request path under libFuzzer, ASan and UBSan (clang)"
    # Bytes through the HTTP parser, the routes and the service on a store in a temporary
    # folder, from the seeds in tests/fuzz/server_corpus/ on. (The HTTP-level fuzz against the
    # running server, http_fuzz_test, ran in the sanitized server suite above.)
    fuzz="$repo/build/fuzz"
    cmake -S "$repo" -B "$fuzz" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DPARABOLARIS_SANITIZE=ON \
        -DPARABOLARIS_TERMINAL=OFF -DPARABOLARIS_WERROR=ON >/dev/null
    if cmake --build "$fuzz" --target fuzz_server >/dev/null; then
        corpus=$(mktemp -d)
        if ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            timeout -k 10 300 "$fuzz/fuzz_server" -max_total_time=10 -artifact_prefix="$fuzz/" "$corpus" \
            "$repo/tests/fuzz/server_corpus" >"$fuzz/fuzz.log" 2>&1; then
            grep '^Done ' "$fuzz/fuzz.log"
        else
            tail -60 "$fuzz/fuzz.log"  # the report, and the input that ends it in build/fuzz/
            failed+=("request path fuzzer")
        fi
        rm -rf "$corpus"
    else
        cmake --build "$fuzz" --target fuzz_server || true  # show the errors
        failed+=("request path fuzzer build")
    fi

    echo "== clang++ build, all programs and tests"
    # Unoptimised: clang's warnings come from its front end.
    build_and_test clang "$repo/build/clang" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug || true

    echo "== run.sh where the class server's packages are there in part (libpqxx-dev missing)"
    bash "$repo/tests/scripts/run_partial.sh" || failed+=("run.sh without libpqxx")

    echo "== configured without the tests (BUILD_TESTING=OFF): no GoogleTest needed"
    no_tests="$repo/build/no-tests"
    mkdir -p "$no_tests"
    if cmake -S "$repo" -B "$no_tests" -G Ninja -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
        >"$no_tests/configure.log" 2>&1; then
        targets=$(ninja -C "$no_tests" -t targets all)
        grep -q '^parabolaris:' <<<"$targets" && ! grep -qE '^(unit_tests|terminal_probe|bench_[a-z]+):' <<<"$targets" ||
            failed+=("targets without tests")
    else
        cat "$no_tests/configure.log"
        failed+=("configure without tests")
    fi
}

release_lane() {
    echo "== g++ Release build (-O3) and its install; the Debian package with its tests, lintian, autopkgtest"
    if build_and_test release "$repo/build/release" -DCMAKE_BUILD_TYPE=Release; then
        bash "$repo/scripts/check-package.sh" "$repo/build/release" || failed+=("install and package")
        # build/ links the C++ runtime in; the class mode's module beside the shared runtime, as packaged.
        echo "== class mode on the shared C++ runtime (the Release build)"
        bash "$repo/tests/e2e/klas.sh" "$repo/build/release" || failed+=("class mode on the shared runtime")
    fi
}

# The four lanes side by side, each into a log of its own that is shown whole when all are done;
# the end-to-end tests above ran alone, as they measure time, and the benchmark below does too.
logs=$(mktemp -d)
lanes=(pages_lane class_pages_lane sanitizer_lane release_lane)
run_lane() {
    local name=$1 start=$SECONDS
    (
        failed=()
        "$name"
        echo "-- $name took $((SECONDS - start)) s"
        printf '%s\n' "${failed[@]}" >"$logs/$name.failed"
    ) >"$logs/$name.log" 2>&1
}
pids=()
for lane in "${lanes[@]}"; do
    run_lane "$lane" &
    pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || true; done
rm -f "$web_built"
for lane in "${lanes[@]}"; do
    cat "$logs/$lane.log"
    if [[ -f $logs/$lane.failed ]]; then
        while IFS= read -r failure; do [[ -n $failure ]] && failed+=("$failure"); done <"$logs/$lane.failed"
    else
        failed+=("$lane (ended early)")
    fi
done
rm -rf "$logs"

# The benchmark once with short settings: it fails only when it cannot run.
echo "== benchmark, short run"
bash "$repo/bench/run.sh" --short || failed+=("benchmark")

if ((${#failed[@]} > 0)); then
    echo "FAILED: ${failed[*]}" >&2
    exit 1
fi
echo "All tests passed."
