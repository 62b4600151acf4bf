#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# build/standaardlijst: writes the default list where none is, byte for byte;
# keeps an existing one; reports a failure in Dutch with its number as exit code.
# Usage: standaardlijst.sh BUILD_DIR
set -euo pipefail
export LC_ALL=C.UTF-8

build_dir=$(cd "${1:?usage: standaardlijst.sh BUILD_DIR}" && pwd)
program="$build_dir/standaardlijst"
[[ -x $program ]] || { echo "FAIL: no $program"; exit 1; }
source "$(dirname "${BASH_SOURCE[0]}")/default_list.bash"

work=$(mktemp -d)
trap 'cd /; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

mkdir "$work/leeg"
(cd "$work/leeg" && "$program") || fail "exit code $? in an empty directory"
write_default_list "$work/expected.dat"
cmp "$work/expected.dat" "$work/leeg/toplijst.dat" || fail "the bytes of the list"
[[ $(ls -A "$work/leeg") == toplijst.dat ]] || fail "files left beside the list"

mkdir "$work/bestaand"
printf 'een eigen lijst' >"$work/bestaand/toplijst.dat"
(cd "$work/bestaand" && "$program") || fail "exit code $? with an existing list"
[[ $(cat "$work/bestaand/toplijst.dat") == "een eigen lijst" ]] || fail "an existing list was replaced"

# A link to a list not made yet: the list is made where it points, the link stays.
mkdir "$work/gekoppeld" "$work/gedeeld"
ln -s ../gedeeld/lijst.dat "$work/gekoppeld/toplijst.dat"
(cd "$work/gekoppeld" && "$program") || fail "exit code $? through a link to a list not made yet"
cmp "$work/expected.dat" "$work/gedeeld/lijst.dat" || fail "the list made through the link"
[[ -L $work/gekoppeld/toplijst.dat ]] || fail "the link was replaced"

# Anything but a plain file by that name: refused with report 5, never a silent success.
for kind in fifo map apparaat; do
    rm -rf "$work/$kind" && mkdir "$work/$kind"
    case $kind in
    fifo) mkfifo "$work/$kind/toplijst.dat" ;;
    map) mkdir "$work/$kind/toplijst.dat" ;;
    apparaat) ln -s /dev/null "$work/$kind/toplijst.dat" ;;
    esac
    set +e
    (cd "$work/$kind" && timeout 10 "$program") 2>"$work/stderr"
    code=$?
    set -e
    [[ $code == 5 ]] || fail "exit code $code for a $kind named toplijst.dat"
    [[ $(cat "$work/stderr") == "Fout 5: het bestand toplijst.dat kon niet worden aangemaakt of overschreven (toegang geweigerd)." ]] ||
        fail "report for a $kind: $(cat "$work/stderr")"
    [[ $(ls -A "$work/$kind") == toplijst.dat ]] || fail "files left beside the $kind"
done

# A directory that vanished under the caller: path not found.
mkdir "$work/weg"
set +e
(cd "$work/weg" && rmdir "$work/weg" && "$program") 2>"$work/stderr"
code=$?
set -e
[[ $code == 3 ]] || fail "exit code $code in a vanished directory"
grep -qF "Fout 3: het bestand toplijst.dat kon niet worden aangemaakt of overschreven (pad niet gevonden)." \
    "$work/stderr" || fail "report: $(cat "$work/stderr")"

echo "PASS: standaardlijst"
