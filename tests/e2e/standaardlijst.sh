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
