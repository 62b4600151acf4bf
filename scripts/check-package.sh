#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the programs the two ways a teacher or packager would and checks the result:
# `cmake --install` of a built tree into a scratch prefix, and the Debian package built
# from debian/ with dpkg-buildpackage in a copy of the source (nothing lands in the
# repository), passed by lintian without errors or warnings, resolved by apt on a clean
# Debian 12, installed into a scratch root and removed again. Each time the installed
# programs answer --version and the man pages show.
# Usage: check-package.sh BUILD_DIR (configured and built)
# DEB_BUILD_OPTIONS defaults to "nocheck parallel=N" on N cores: the test command runs the unit tests
# elsewhere; DEB_BUILD_OPTIONS=parallel=N builds and runs them in the package build too.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:?usage: check-package.sh BUILD_DIR}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
log="$scratch/log"
quiet() { "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "$*"; }; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ -n $version ]] || fail "no project version in $build"
[[ $(dpkg-parsechangelog -l "$repo/debian/changelog" -S Version) == "$version" ]] ||
    fail "debian/changelog is not at version $version"
programs=(parabolaris schoonmaker standaardlijst)
pages=()
# klasserver's page goes with its own package (checked at the end).
for page in "$repo"/doc/*.1; do [[ $page == */klasserver.1 ]] || pages+=("$(basename "$page" .1)"); done

# check_tree ROOT PREFIX: the programs in ROOT/PREFIX/bin answer with version and licence,
# the man pages render cleanly, the menu entry opens a terminal, the class mode finds its module.
check_tree() {
    local root=$1 prefix=$2 program page answer
    for program in "${programs[@]}"; do
        [[ -x $root$prefix/bin/$program ]] || fail "$prefix/bin/$program missing"
        answer=$("$root$prefix/bin/$program" --version) || fail "$root$prefix/bin/$program --version failed"
        [[ $(head -1 <<<"$answer") == "$program"*" $version" ]] && grep -q "^Licentie GPLv3+" <<<"$answer" ||
            fail "$root$prefix/bin/$program --version: $answer"
    done
    for page in "${pages[@]}"; do
        local file=$root$prefix/share/man/man1/$page.1.gz shown
        [[ -f $file ]] || fail "$prefix/share/man/man1/$page.1.gz missing"
        shown=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" 2>"$scratch/man.err") || fail "man -l $file"
        [[ ! -s "$scratch/man.err" ]] || fail "man -l $file warns: $(cat "$scratch/man.err")"
        [[ $(head -1 <<<"$shown") == "${page^^}(1)"* ]] || fail "man -l $file: '$(head -1 <<<"$shown")'"
        for section in NAAM OVERZICHT BESCHRIJVING OPTIES AFSLUITSTATUS; do
            grep -qx "$section" <<<"$shown" || fail "man page $page has no $section"
        done
    done
    local desktop=$root$prefix/share/applications/parabolaris.desktop
    grep -qx "Exec=parabolaris" "$desktop" && grep -qx "Terminal=true" "$desktop" ||
        fail "$desktop does not start parabolaris in a terminal"
    [[ -f $root$prefix/share/icons/hicolor/scalable/apps/$(sed -n 's/^Icon=//p' "$desktop").svg ]] ||
        fail "the menu entry's icon is not installed"
    # The class mode finds its HTTP module from the program's place: it gets as far as asking for a terminal.
    local klas
    klas=$(XDG_STATE_HOME="$scratch/state" "$root$prefix/bin/parabolaris" --klas http://127.0.0.1:9/ABCD2345 </dev/null 2>&1) || true
    [[ $klas == *"geen terminal gevonden"* ]] || fail "parabolaris --klas from $prefix: $klas"
}

echo "-- cmake --install into a scratch prefix"
quiet cmake --install "$build" --prefix "$scratch/prefix/usr/local"
check_tree "$scratch/prefix" /usr/local
[[ -f $scratch/prefix/usr/local/share/doc/parabolaris/README.md ]] || fail "share/doc/parabolaris/README.md missing"

echo "-- dpkg-buildpackage in a copy of the source"
# The files git knows and new ones not ignored: no build trees, no node_modules.
source_dir="$scratch/src/parabolaris-$version"
mkdir -p "$source_dir"
(cd "$repo" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do [[ -e $file ]] && printf '%s\0' "$file"; done |
    xargs -0 cp --parents -t "$source_dir")
export DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS-nocheck parallel=$(nproc)}
profiles=()
[[ " $DEB_BUILD_OPTIONS " == *" nocheck "* ]] && profiles=(-Pnocheck)
(cd "$source_dir" && quiet dpkg-buildpackage -us -uc -b "${profiles[@]}")
cp "$log" "$scratch/build.log"
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
changes="$scratch/src/parabolaris_${version}_$arch.changes"
deb="$scratch/src/parabolaris_${version}_$arch.deb"
[[ -f $changes && -f $deb ]] || fail "dpkg-buildpackage made no parabolaris_${version}_$arch.deb"

echo "-- lintian"
# Any error or warning fails; a tag we accept is overridden, with its reason, in debian/*.lintian-overrides.
lintian --fail-on error,warning "$changes" >"$log" 2>&1 || { cat "$log" >&2; fail "lintian"; }
grep -v "^running with root privileges" "$log" || true

# Exactly these files (directories aside), owned by root, programs executable.
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | sort)
expected=$({
    for program in "${programs[@]}"; do echo "-rwxr-xr-x root/root ./usr/bin/$program"; done
    echo "-rw-r--r-- root/root ./usr/lib/parabolaris/modules/parabolaris-http.so"
    for page in "${pages[@]}"; do echo "-rw-r--r-- root/root ./usr/share/man/man1/$page.1.gz"; done
    for file in applications/parabolaris.desktop icons/hicolor/scalable/apps/parabolaris.svg \
        doc/parabolaris/README.md.gz doc/parabolaris/changelog.gz doc/parabolaris/copyright; do
        echo "-rw-r--r-- root/root ./usr/share/$file"
    done
    [[ ! -f $repo/debian/parabolaris.lintian-overrides ]] ||
        echo "-rw-r--r-- root/root ./usr/share/lintian/overrides/parabolaris"
} | sort)
[[ $files == "$expected" ]] || fail "package files:
$files
expected:
$expected"
[[ $(dpkg-deb -f "$deb" Package Version Section) == "Package: parabolaris
Version: $version
Section: education" ]] || fail "control fields: $(dpkg-deb -f "$deb" Package Version Section)"

# Built with dpkg-buildflags' hardening: every file compiled with the stack protector and
# fortified calls, every program position-independent, bound at load time, with read-only
# relocations. (A program may have no call to fortify, so the objects cannot show the first.)
compiles=$(grep -E ' -c [^ ]+\.cpp$' "$scratch/build.log") || fail "no compiler lines in the build log"
unhardened=$(grep -v -- '-fstack-protector-strong' <<<"$compiles"; grep -v -- '-D_FORTIFY_SOURCE=2' <<<"$compiles") || true
[[ -z $unhardened ]] || fail "compiled without the hardening flags: $(head -1 <<<"$unhardened")"
dpkg-deb -x "$deb" "$scratch/unpacked"
for program in "${programs[@]}"; do
    binary=$scratch/unpacked/usr/bin/$program
    readelf -dW "$binary" | grep -q 'FLAGS_1.*NOW.*PIE' && readelf -lW "$binary" | grep -q GNU_RELRO ||
        fail "$program is not hardened (PIE, bind now, relro): $(readelf -dW "$binary" | grep FLAGS)"
    # Packed relocations need glibc 2.36, which the shlibs dependency does not say.
    ! readelf -dW "$binary" | grep -q '(RELR)' || fail "$program has packed relocations, beyond what its Depends names"
done
module=$scratch/unpacked/usr/lib/parabolaris/modules/parabolaris-http.so
readelf -dW "$module" | grep -q 'FLAGS_1.*NOW' && readelf -lW "$module" | grep -q GNU_RELRO ||
    fail "the HTTP module is not bound at load time with relro"

# The libraries the programs and the class mode's HTTP module link, found by dpkg-shlibdeps,
# with the shared C++ runtime; SDL and libcups, loaded with dlopen only when a tone or printout
# is due, are recommended.
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
names() { tr ',' '\n' <<<"$1" | sed 's/^ *//; s/ .*//'; }
for needed in libc6 libncursesw6 libstdc++6 libssl3; do
    names "$depends" | grep -qx "$needed" || fail "Depends lacks $needed: $depends"
done
for loaded in libsdl2-2.0-0 libcups2; do
    names "$recommends" | grep -qx "$loaded" || fail "Recommends lacks $loaded: $recommends"
    ! names "$depends" | grep -qx "$loaded" || fail "$loaded is a hard dependency: $depends"
done
# On a clean Debian 12 (nothing installed) apt resolves the dependencies from the archive,
# and without the recommended libraries brings neither SDL nor X11.
: >"$scratch/empty-status"
quiet apt-get install --simulate --no-install-recommends -o Dir::State::Status="$scratch/empty-status" "$deb"
installs=$(sed -n 's/^Inst \([^ ]*\) .*/\1/p' "$log")
for name in $(names "$depends") parabolaris; do
    grep -qx "$name" <<<"$installs" || fail "a clean install would not bring $name"
done
! grep -qE '^(libsdl2|libx11|libcups)' <<<"$installs" || fail "a clean install without recommends brings $(grep -E '^(libsdl2|libx11|libcups)' <<<"$installs" | xargs)"
# And on this machine as it is.
quiet apt-get install --simulate "$deb"

echo "-- install into a scratch root and remove again"
# A real dpkg install (dependencies are this machine's, hence forced).
root="$scratch/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
quiet dpkg --root="$root" --force-depends --install "$deb"
[[ $(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status} ${Version}' parabolaris) == "install ok installed $version" ]] ||
    fail "dpkg does not list parabolaris as installed"
check_tree "$root" /usr
quiet dpkg --root="$root" --purge parabolaris
[[ -z $(find "$root/usr" -type f 2>/dev/null) ]] || fail "files left after removal: $(find "$root/usr" -type f)"

echo "package: $(basename "$deb") ($(du -k "$deb" | cut -f1) kB; Depends: $depends; Recommends: $recommends)"

echo "-- the class server's package"
server_deb="$scratch/src/klasserver_${version}_$arch.deb"
[[ -f $server_deb ]] || fail "dpkg-buildpackage made no klasserver_${version}_$arch.deb"
files=$(dpkg-deb -c "$server_deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | sort)
expected=$(printf '%s\n' "-rw-r--r-- root/root ./lib/systemd/system/klasserver.service" \
    "-rw-r--r-- root/root ./usr/share/doc/klasserver/changelog.gz" \
    "-rw-r--r-- root/root ./usr/share/doc/klasserver/copyright" \
    "-rw-r--r-- root/root ./usr/share/man/man1/klasserver.1.gz" \
    "-rwxr-xr-x root/root ./usr/bin/klasserver" | sort)
[[ $files == "$expected" ]] || fail "klasserver package files:
$files
expected:
$expected"
server_depends=$(dpkg-deb -f "$server_deb" Depends)
for needed in libpqxx-6.4 libsqlite3-0; do
    names "$server_depends" | grep -qx "$needed" || fail "klasserver Depends lacks $needed: $server_depends"
done
! names "$server_depends" | grep -qE '^(libsdl2|libcups2|libncursesw6)' || fail "klasserver depends on the programs' libraries"
# dh_installsystemd enables and starts the unit on install, stops it on removal.
dpkg-deb -e "$server_deb" "$scratch/server-control"
grep -q 'deb-systemd-helper' "$scratch/server-control/postinst" || fail "klasserver's postinst does not enable the unit"
dpkg-deb -x "$server_deb" "$scratch/server-unpacked"
answer=$("$scratch/server-unpacked/usr/bin/klasserver" --version) || fail "klasserver --version failed"
[[ $(head -1 <<<"$answer") == "klasserver"*" $version" ]] || fail "klasserver --version: $answer"
shown=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$scratch/server-unpacked/usr/share/man/man1/klasserver.1.gz" 2>"$scratch/man.err") ||
    fail "man -l klasserver.1.gz"
[[ ! -s "$scratch/man.err" && $(head -1 <<<"$shown") == "KLASSERVER(1)"* ]] || fail "klasserver man page: $(cat "$scratch/man.err")"
if command -v systemd-analyze >/dev/null; then
    # The unit as systemd reads it, its ExecStart pointed at the unpacked program.
    sed "s|/usr/bin/klasserver|$scratch/server-unpacked/usr/bin/klasserver|" \
        "$scratch/server-unpacked/lib/systemd/system/klasserver.service" >"$scratch/klasserver.service"
    verified=$(systemd-analyze verify --man=no "$scratch/klasserver.service" 2>&1) || fail "systemd-analyze: $verified"
fi
echo "package: $(basename "$server_deb") ($(du -k "$server_deb" | cut -f1) kB; Depends: $server_depends)"
