#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs a built tree the two ways a teacher or packager would and checks the result:
# `cmake --install` into a scratch prefix, and the Debian package made by cpack (its file
# list, its dependencies on a clean Debian 12 as apt resolves them, and an install into a
# scratch root). Each time the installed programs answer --version and the man pages show.
# Usage: check-package.sh BUILD_DIR (configured and built)
set -euo pipefail

build=$(cd "${1:?usage: check-package.sh BUILD_DIR}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
log="$scratch/log"
quiet() { "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "$*"; }; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ -n $version ]] || fail "no project version in $build"

# check_tree ROOT PREFIX: the programs in ROOT/PREFIX/bin answer, the man pages render cleanly.
check_tree() {
    local root=$1 prefix=$2 program page
    for program in parabolaris schoonmaker standaardlijst; do
        [[ -x $root$prefix/bin/$program ]] || fail "$prefix/bin/$program missing"
        [[ $("$root$prefix/bin/$program" --version | head -1) == "$program"*" $version" ]] ||
            fail "$root$prefix/bin/$program --version: $("$root$prefix/bin/$program" --version)"
    done
    for page in parabolaris.6 schoonmaker.6 standaardlijst.1; do
        local section=${page##*.} shown
        local file=$root$prefix/share/man/man$section/$page.gz
        page=${page%.*}
        [[ -f $file ]] || fail "$prefix/share/man/man$section/$page.$section.gz missing"
        shown=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" 2>"$scratch/man.err") || fail "man -l $file"
        [[ ! -s "$scratch/man.err" ]] || fail "man -l $file warns: $(cat "$scratch/man.err")"
        [[ $(head -1 <<<"$shown") == "${page^^}($section)"* ]] || fail "man -l $file: '$(head -1 <<<"$shown")'"
        for section in NAAM OVERZICHT BESCHRIJVING OPTIES AFSLUITSTATUS; do
            grep -qx "$section" <<<"$shown" || fail "man page $page has no $section"
        done
    done
    [[ -f $root$prefix/share/doc/parabolaris/README.md ]] || fail "$prefix/share/doc/parabolaris/README.md missing"
    # The class mode finds its HTTP module from the program's place: it gets as far as asking for a terminal.
    local klas
    klas=$(XDG_STATE_HOME="$scratch/state" "$root$prefix/bin/parabolaris" --klas http://127.0.0.1:9/ABCD2345 </dev/null 2>&1) || true
    [[ $klas == *"geen terminal gevonden"* ]] || fail "parabolaris --klas from $prefix: $klas"
}

echo "-- cmake --install into a scratch prefix"
quiet cmake --install "$build" --prefix "$scratch/prefix/usr/local"
check_tree "$scratch/prefix" /usr/local

echo "-- the Debian package"
rm -f "$build"/parabolaris_*.deb
(cd "$build" && quiet cpack -G DEB)
deb=("$build"/parabolaris_"$version"_*.deb)
[[ -f ${deb[0]} ]] || fail "cpack made no parabolaris_${version}_*.deb"
deb=${deb[0]}

# Exactly these files (directories aside), owned by root, programs executable.
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | sort)
expected="-rw-r--r-- root/root ./usr/lib/parabolaris/modules/parabolaris-http.so
-rw-r--r-- root/root ./usr/share/doc/parabolaris/README.md
-rw-r--r-- root/root ./usr/share/man/man1/standaardlijst.1.gz
-rw-r--r-- root/root ./usr/share/man/man6/parabolaris.6.gz
-rw-r--r-- root/root ./usr/share/man/man6/schoonmaker.6.gz
-rwxr-xr-x root/root ./usr/bin/parabolaris
-rwxr-xr-x root/root ./usr/bin/schoonmaker
-rwxr-xr-x root/root ./usr/bin/standaardlijst"
[[ $files == "$expected" ]] || fail "package files:
$files"
[[ $(dpkg-deb -f "$deb" Package Version Section) == "Package: parabolaris
Version: $version
Section: games" ]] || fail "control fields: $(dpkg-deb -f "$deb" Package Version Section)"

# The libraries the programs load, found by dpkg-shlibdeps or (SDL and libcups, loaded
# with dlopen) named by the build, as package dependencies. The C++ runtime is linked in.
depends=$(dpkg-deb -f "$deb" Depends)
names=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//')
for needed in libc6 libncursesw6 libsdl2-2.0-0 libcups2 libcpp-httplib0.11; do
    grep -qx "$needed" <<<"$names" || fail "Depends lacks $needed: $depends"
done
# On a clean Debian 12 (nothing installed) apt resolves all of them from the archive.
: >"$scratch/empty-status"
quiet apt-get install --simulate -o Dir::State::Status="$scratch/empty-status" "$deb"
installs=$(sed -n 's/^Inst \([^ ]*\) .*/\1/p' "$log")
for name in $names parabolaris; do
    grep -qx "$name" <<<"$installs" || fail "a clean install would not bring $name"
done
# And on this machine as it is.
quiet apt-get install --simulate "$deb"

# A real dpkg install into a scratch root (dependencies are this machine's, hence forced).
root="$scratch/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
quiet dpkg --root="$root" --force-depends --install "$deb"
[[ $(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status} ${Version}' parabolaris) == "install ok installed $version" ]] ||
    fail "dpkg does not list parabolaris as installed"
check_tree "$root" /usr
quiet dpkg --root="$root" --remove parabolaris
[[ -z $(find "$root/usr" -type f 2>/dev/null) ]] || fail "files left after removal: $(find "$root/usr" -type f)"

echo "package: $(basename "$deb") ($depends)"
