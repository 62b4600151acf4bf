# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian packages, sourced by run.sh and setup.sh: what building and running the
# programs needs, and what the tests, the web version and the benchmark need besides.

run_packages=(
    g++ cmake ninja-build pkg-config        # the build
    libncurses-dev libasound2-dev           # the terminal, sound
    libsdl2-dev libcups2-dev                # headers only: sound and printing are loaded when first used
    libboost-dev libssl-dev                 # the class client's HTTP (Boost.Beast, header-only) and TLS
    nlohmann-json3-dev                      # JSON of the class client and the server
)

test_packages=(
    googletest libgtest-dev                 # unit and behaviour tests
    tmux procps                             # end-to-end tests (pgrep)
    cups-daemon cups-client                 # the tests' private print scheduler
    faketime                                # clock moved on in the clock-guard test
    clang libclang-rt-14-dev                # the second compiler of the test command; its libFuzzer
    dpkg-dev man-db                         # the package check: dpkg-shlibdeps, man -l
    libvterm-dev dialog whiptail            # the benchmark: screen replay, reference programs
    # The web build and its browser tests: compiler, the page's font, a browser to test in.
    emscripten nodejs fonts-dejavu-core python3-fonttools python3-brotli chromium firefox-esr brotli
    # The class server (its HTTP core is the client's Boost.Beast): its two database engines (the
    # tests start a private PostgreSQL); the API tests' own HTTP client; the TLS test's server.
    libsqlite3-dev sqlite3 libpqxx-dev postgresql libcpp-httplib-dev openssl
    # Printing to PostScript and driverless queues through the real filters; text out of the jobs.
    cups-filters ghostscript poppler-utils cups-ipp-utils
    cups-ppdc cups-core-drivers             # the generic PostScript model (ppdc) and the pstops filter
    # The source package and its check; fault injection in the tests.
    debhelper lintian fakeroot strace wrk
)

# missing_packages NAME...: prints those of NAME not installed, one a line.
missing_packages() {
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || echo "$package"
    done
}

# install_packages NAME...: installs those of NAME still missing, without recommends.
install_packages() {
    local missing sudo=()
    mapfile -t missing < <(missing_packages "$@")
    ((${#missing[@]} > 0)) || return 0
    echo "setup: installing ${missing[*]}"
    if ((EUID != 0)); then
        command -v sudo >/dev/null || { echo "setup: run as root (or install sudo) to install ${missing[*]}" >&2; return 1; }
        sudo=(sudo)
    fi
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
        --no-install-recommends "${missing[@]}" >/dev/null
}

# fresh_install NAME...: prints every package apt would install for NAME on a machine with
# nothing installed yet (a superset of what a fresh Debian 12 needs), one a line.
fresh_install() {
    local status
    status=$(mktemp)
    apt-get install --simulate --no-install-recommends -o Dir::State::Status="$status" "$@" 2>/dev/null |
        sed -n 's/^Inst \([^ ]*\) .*/\1/p' | sort
    rm -f "$status"
}
