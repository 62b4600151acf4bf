#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# scripts/run.sh on a machine where the class server's packages are there in part: libsqlite3-dev,
# libssl-dev and libboost-dev, but not libpqxx-dev. Simulated: a dpkg-query in front on PATH says
# libpqxx-dev is not installed, and pkg-config (through PKG_CONFIG_LIBDIR) sees every .pc file
# but libpqxx's, which is how CMake looks for it; its files stay on disk. run.sh, from a copy of
# the source with no build yet, says in one line that it leaves klasserver out and why (as its
# --dry-run does), and gets to the game's first screen. A plain configure with
# -DPARABOLARIS_SERVER=ON stops naming the package; a configure that fails shows CMake's messages.
# Usage: run_partial.sh (as root or with the run packages installed)
repo=$(cd "$(dirname "$0")/../.." && pwd)
source "$repo/tests/e2e/lib.bash" "$repo"

copy=$work/parabolaris
mkdir -p "$work/game"
bash "$repo/scripts/copy-source.sh" "$copy"

# hide_view DIR PACKAGE PCFILE: dpkg-query in DIR/shim answers "not installed" for PACKAGE, and
# DIR/pc holds every pkg-config file but PCFILE.
hide_view() {
    local dir=$1 package=$2 pcfile=$3 folder file
    mkdir -p "$dir/shim" "$dir/pc"
    cat >"$dir/shim/dpkg-query" <<SHIM
#!/bin/sh
for argument; do [ "\$argument" = "$package" ] && exit 1; done
exec /usr/bin/dpkg-query "\$@"
SHIM
    chmod 755 "$dir/shim/dpkg-query"
    for folder in $(pkg-config --variable pc_path pkg-config | tr : ' '); do
        for file in "$folder"/*.pc; do
            [[ -e $file && $(basename "$file") != "$pcfile" ]] && ln -sf "$file" "$dir/pc/"
        done
    done
    return 0
}
hide_view "$work/no-pqxx" libpqxx-dev libpqxx.pc
[[ -z $(PATH=$work/no-pqxx/shim:$PATH bash -c 'source "$1"; missing_packages libpqxx-dev libsqlite3-dev' _ "$copy/scripts/packages.sh") ]] &&
    fail "the simulation hides nothing"
view=(env "PATH=$work/no-pqxx/shim:$PATH" "PKG_CONFIG_LIBDIR=$work/no-pqxx/pc")

line="klasserver (the class server) left out: not installed: libpqxx-dev"
dry=$("${view[@]}" bash "$copy/scripts/run.sh" --dry-run) || fail "run.sh --dry-run failed: $dry"
[[ $(sed -n 3p <<<"$dry") == "run.sh would leave out klasserver (the class server): not installed: libpqxx-dev" ]] ||
    fail "run.sh --dry-run: $dry"

# The first run, in a terminal: everything it writes goes to a log beside the screen.
start run 80 25 "cd '$work/game' && ${view[*]} TERM=xterm-256color SDL_AUDIODRIVER=dummy bash '$copy/scripts/run.sh'; echo \$? >'$work/run.rc'; sleep 600"
tm pipe-pane -o -t run "cat >>'$work/run.log'"
wait_for run "Kies het meest geschikte wortelteken:" 280
grep -qF "run.sh: $line (bash scripts/setup.sh installs them)" "$work/run.log" ||
    fail "run.sh did not say what it left out: $(tr -d '\r' <"$work/run.log" | grep -v '^\[' | head -5)"
[[ ! -e $copy/build/klasserver ]] || fail "klasserver was built"
[[ -f $work/game/toplijst.dat ]] || fail "run.sh made no toplijst.dat"
! grep -q klasserver "$copy/build/cmake_install.cmake" || fail "the build would install klasserver's files"
keys run 9
wait_for run "druk op [Enter]"
tm kill-session -t run

# Asked for explicitly, the server stops the configuration, naming the package.
out=$("${view[@]}" cmake -S "$copy" -B "$work/on" -G Ninja -DBUILD_TESTING=OFF -DPARABOLARIS_SERVER=ON 2>&1) &&
    fail "configured with PARABOLARIS_SERVER=ON without libpqxx"
tr -s ' \n' '  ' <<<"$out" | grep -qF "install the Debian packages: libpqxx-dev" || fail "PARABOLARIS_SERVER=ON: $out"

# Where configuring fails (here ncurses's pkg-config file is hidden, its package said installed),
# run.sh shows CMake's own message.
# A copy of its own: pkg-config's findings stay in a build's cache.
hide_view "$work/no-ncurses" not-a-package ncursesw.pc
cp -r "$copy" "$work/second"
rm -rf "$work/second/build"
out=$(cd "$work/game" && env "PKG_CONFIG_LIBDIR=$work/no-ncurses/pc" bash "$work/second/scripts/run.sh" 2>&1 </dev/null) &&
    fail "run.sh went on without ncurses"
grep -qF "run.sh: configuring failed" <<<"$out" && grep -qF "ncursesw" <<<"$out" && grep -qF "CMake Error" <<<"$out" ||
    fail "run.sh without ncurses: $out"
echo "run_partial: ok"
