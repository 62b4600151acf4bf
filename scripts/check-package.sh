#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the programs the two ways a teacher or packager would and checks the result:
# `cmake --install` of a built tree into a scratch prefix, and the Debian package built
# from debian/ with the README's `dpkg-buildpackage -us -uc -b` in a copy of the source (nothing
# lands in the repository), its tests included as a build daemon runs them, passed by lintian
# without errors or warnings, resolved by apt on a clean Debian 12, installed into a scratch root
# and removed again, and its autopkgtest run on this machine against the packages just built.
# Each time the installed programs answer --version and the man pages show.
# Usage: check-package.sh BUILD_DIR (configured and built)
# DEB_BUILD_OPTIONS defaults to "parallel=N" on N cores (a build daemon sets it too); with nocheck
# in it the package is built without its tests (and without GoogleTest: the nocheck profile).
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
# Section 1; klasserver's page is in section 8, with its own package (checked at the end).
for page in "$repo"/doc/*.1; do pages+=("$(basename "$page" .1)"); done

# check_tree ROOT PREFIX [RUN_PREFIX]: the programs in ROOT/PREFIX/bin answer with version and licence,
# the man pages render cleanly, the menu entry opens a terminal through its start in
# RUN_PREFIX/lib/parabolaris (the prefix the install was made for: ROOT/PREFIX unless given), the
# class mode finds its module.
check_tree() {
    local root=$1 prefix=$2 run_prefix=${3:-$1$2} program page answer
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
    grep -qx "Exec=$run_prefix/lib/parabolaris/parabolaris-menu" "$desktop" && grep -qx "Terminal=true" "$desktop" ||
        fail "$desktop does not start parabolaris in a terminal through $run_prefix/lib/parabolaris/parabolaris-menu"
    [[ -x $root$prefix/lib/parabolaris/parabolaris-menu ]] || fail "the menu entry's start is not installed"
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
# The class server's program, page and unit come only with the program, the unit naming the
# program where this install put it.
installed=$scratch/prefix/usr/local
if [[ -x $build/klasserver ]]; then
    [[ -x $installed/bin/klasserver && -f $installed/share/man/man8/klasserver.8.gz ]] ||
        fail "klasserver or its page in section 8 is not installed"
    unit=$installed/lib/systemd/system/klasserver.service
    grep -qx "ExecStart=$installed/bin/klasserver --database \${KLASSERVER_DATABASE} serve \$KLASSERVER_OPTIONS" "$unit" ||
        fail "the unit does not start $installed/bin/klasserver: $(grep '^ExecStart' "$unit")"
    if command -v systemd-analyze >/dev/null; then
        verified=$(systemd-analyze verify --man=no "$unit" 2>&1) || fail "systemd-analyze: $verified"
    fi
else
    [[ -z $(find "$installed" -name 'klasserver*') ]] || fail "installed without klasserver: $(find "$installed" -name 'klasserver*')"
fi

echo "-- dpkg-buildpackage -us -uc -b in a copy of the source"
source_dir="$scratch/src/parabolaris-$version"
bash "$repo/scripts/copy-source.sh" "$source_dir"
export DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS-parallel=$(nproc)}
profiles=()
[[ " $DEB_BUILD_OPTIONS " == *" nocheck "* ]] && profiles=(-Pnocheck)
start=$SECONDS
(cd "$source_dir" && quiet dpkg-buildpackage -us -uc -b "${profiles[@]}")
echo "built in $((SECONDS - start)) s (DEB_BUILD_OPTIONS=$DEB_BUILD_OPTIONS)"
if [[ -z ${profiles[*]} ]]; then
    # The tests ran, and passed: ctest's summary of the package build.
    grep -E '^[0-9]+% tests passed, 0 tests failed out of [0-9]+' "$log" || fail "the package build ran no tests"
fi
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
    echo "-rwxr-xr-x root/root ./usr/lib/parabolaris/parabolaris-menu"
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
check_tree "$root" /usr /usr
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
    "-rw-r--r-- root/root ./usr/share/man/man8/klasserver.8.gz" \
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
# The unit is neither enabled nor started on install (the README has the reader do that once it
# is set up), restarted on an upgrade only where it runs, and stopped on removal.
dpkg-deb -e "$server_deb" "$scratch/server-control"
# (Enabled again on an upgrade only where the administrator had enabled it: dh_installsystemd's
# was-enabled test, the one line before its enable.)
postinst=$scratch/server-control/postinst
! grep 'deb-systemd-invoke' "$postinst" | grep -qv 'deb-systemd-invoke try-restart' &&
    [[ -z $(grep -v '^[[:space:]]*#' "$postinst" | grep -B1 'deb-systemd-helper enable' | grep -v -e 'deb-systemd-helper enable' -e '^--$' |
        grep -v 'if deb-systemd-helper --quiet was-enabled') ]] ||
    fail "klasserver's postinst enables or starts the unit: $(cat "$postinst")"
grep -q 'deb-systemd-invoke stop.*klasserver.service' "$scratch/server-control/prerm" ||
    fail "klasserver's prerm does not stop the unit"
dpkg-deb -x "$server_deb" "$scratch/server-unpacked"
answer=$("$scratch/server-unpacked/usr/bin/klasserver" --version) || fail "klasserver --version failed"
[[ $(head -1 <<<"$answer") == "klasserver"*" $version" ]] || fail "klasserver --version: $answer"
shown=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$scratch/server-unpacked/usr/share/man/man8/klasserver.8.gz" 2>"$scratch/man.err") ||
    fail "man -l klasserver.8.gz"
[[ ! -s "$scratch/man.err" && $(head -1 <<<"$shown") == "KLASSERVER(8)"* ]] || fail "klasserver man page: $(cat "$scratch/man.err") $(head -1 <<<"$shown")"
grep -q 'parabolaris(1)' <<<"$shown" && ! grep -q 'parabolaris(6)' <<<"$shown" || fail "klasserver's page does not refer to parabolaris(1)"
if command -v systemd-analyze >/dev/null; then
    # The unit as systemd reads it, its ExecStart pointed at the unpacked program.
    sed "s|/usr/bin/klasserver|$scratch/server-unpacked/usr/bin/klasserver|" \
        "$scratch/server-unpacked/lib/systemd/system/klasserver.service" >"$scratch/klasserver.service"
    verified=$(systemd-analyze verify --man=no "$scratch/klasserver.service" 2>&1) || fail "systemd-analyze: $verified"
fi
echo "package: $(basename "$server_deb") ($(du -k "$server_deb" | cut -f1) kB; Depends: $server_depends)"

echo "-- autopkgtest on this machine, against the packages just built"
# The null runner installs the packages here for the test and they are purged afterwards: one
# run at a time, never over a parabolaris or klasserver that was installed before.
exec 9>>/run/lock/parabolaris-autopkgtest.lock
flock 9
for package in parabolaris klasserver; do
    ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" ||
        fail "$package is installed on this machine: the autopkgtest would replace it"
done
# The tests and debian/control are all it reads from the source, not the build tree beside them.
mkdir -p "$scratch/tests-src"
cp -r "$repo/debian" "$scratch/tests-src/debian"
apt_config=$scratch/apt.conf
printf 'DPkg::Lock::Timeout "600";\n' >"$apt_config"
tested=0
APT_CONFIG=$apt_config autopkgtest --output-dir="$scratch/autopkgtest" "$scratch/tests-src" "$deb" "$server_deb" -- null \
    >"$log" 2>&1 || tested=$?
env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 purge -y -qq parabolaris klasserver >/dev/null 2>&1 || true
((tested == 0)) || { cat "$log" >&2; fail "autopkgtest (exit code $tested)"; }
[[ $(grep -cE '^(--version|session|klasserver): ok$' "$log") == 3 ]] && grep -E '^installed-programs +PASS' "$log" ||
    { cat "$log" >&2; fail "autopkgtest did not pass installed-programs"; }
