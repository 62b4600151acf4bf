#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A class folder made as the README says (a class group, the folder 2770, the list 0660 made
# with umask 007) and used by pupil accounts that do not own the list: a pupil's game enters
# the list and keeps the old entries, the list's group and mode. Then one pupil plants a link
# to the teacher's file: schoonmaker and standaardlijst, as root and as the other pupil, and
# the other pupil's game refuse it with their Dutch report and exit 5; the file stays as it was.
# Runs as root, acting as the pupils by number with setpriv.
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/game.bash"
source "$(dirname "$0")/default_list.bash"

(($(id -u) == 0)) || { echo "FAIL: class_folder needs root to act as the pupils (uid $(id -u))" >&2; exit 1; }
klas=64200 piet=64101 anna=64102
chmod 755 "$work"
# The programs from a place the pupils' uids can reach: the build tree may be in a folder they
# may not enter (a checkout in /root, mode 700).
programs=$work/bin
mkdir "$programs"
cp "$build/parabolaris" "$build/schoonmaker" "$build/standaardlijst" "$programs/"
class=$work/srv/klas3b

# The README's class setup, with the class group by number.
mkdir -p "$class"
chgrp "$klas" "$class"
chmod 2770 "$class"
(cd "$class" && umask 007 && "$programs/standaardlijst")
[[ $(stat -c '%a %g' "$class/toplijst.dat") == "660 $klas" ]] || fail "new list: $(stat -c '%a %U:%g' "$class/toplijst.dat")"
write_default_list "$work/default.dat"

# as UID COMMAND...: the command line for a pupil in the class folder, the pupils' umask set.
as() {
    local uid=$1
    shift
    printf "setpriv --reuid=%s --regid=%s --groups=%s -- sh -c 'umask 007; cd %s && exec %s'" "$uid" "$uid" "$klas" "$class" "$*"
}

# play PANE UID NAME: a faultless score game as that pupil, up to the file's update.
play() {
    local pane=$1 uid=$2 name=$3
    program "$pane" 80 25 xterm-256color SDL_AUDIODRIVER=dummy "$(as "$uid" "$programs/parabolaris")"
    to_main_menu "$pane"
    faultless_game "$pane" "$name"
    keys "$pane" Enter
}

# A pupil who does not own the list finishes a game: the new entry first, the old ones after.
play piet "$piet" "Piet"
wait_for piet "Kies uit het volgende:"
keys piet 1
wait_for piet "HOOGSTE SCORES:"
expect_at piet 11 17 "1  Piet"
expect_at piet 12 17 "2  Pythagoras                  900  punten"
keys piet Enter Escape
wait_for piet "Kies een mogelijkheid."
keys piet 9
finished piet 0
head -c 258 "$class/toplijst.dat" | tail -c +3 | head -c 5 | cmp -s - <(printf '\004Piet') || fail "entry 1 is not Piet's"
cmp -s <(tail -c +259 "$class/toplijst.dat") <(head -c $((9 * 258)) "$work/default.dat") || fail "the old entries moved or changed"
[[ $(stat -c '%a %g' "$class/toplijst.dat") == "660 $klas" ]] || fail "after the game: $(stat -c '%a %U:%g' "$class/toplijst.dat")"
[[ $(ls -A "$class") == toplijst.dat ]] || fail "left in the class folder: $(ls -A "$class")"

# Anna, who may write the folder, replaces the list by a link to a file of the teacher's.
mkdir "$work/leraar"
printf 'cijfers van klas 3b\n' >"$work/leraar/cijfers.txt"
cp "$work/leraar/cijfers.txt" "$work/cijfers.orig"
chmod 666 "$work/leraar/cijfers.txt"  # writable even for the pupils: only the link rule protects it
setpriv --reuid="$anna" --regid="$anna" --groups="$klas" -- \
    sh -c "cd '$class' && rm toplijst.dat && ln -s '$work/leraar/cijfers.txt' toplijst.dat"
refusal="toegang geweigerd: het is een symbolische koppeling van een andere gebruiker in een map waarin ook anderen mogen schrijven, dus niet te vertrouwen"
refused() {  # WHO ERRFILE: exit 5 with the reason, the teacher's file and the link as they were
    grep -qF "Fout 5: het bestand toplijst.dat kon niet worden" "$2" && grep -qF "$refusal" "$2" ||
        fail "$1: report '$(cat "$2")'"
    cmp -s "$work/leraar/cijfers.txt" "$work/cijfers.orig" || fail "$1 changed the teacher's file"
    [[ -L $class/toplijst.dat && $(ls -A "$class") == toplijst.dat ]] || fail "$1 left: $(ls -lA "$class")"
}

for who in root piet; do
    command="$programs/schoonmaker"
    [[ $who == piet ]] && command=$(as "$piet" "$programs/schoonmaker")
    [[ $who == root ]] && command="sh -c 'cd $class && exec $programs/schoonmaker'"
    program "schoon-$who" 80 25 xterm-256color "$command"
    wait_for "schoon-$who" "wilt  schoonmaken?  (J/N)"
    keys "schoon-$who" J
    finished "schoon-$who" 5
    refused "schoonmaker as $who" "$work/schoon-$who.err"

    set +e
    if [[ $who == root ]]; then
        (cd "$class" && "$programs/standaardlijst") 2>"$work/std-$who.err"
    else
        eval "$(as "$piet" "$programs/standaardlijst")" 2>"$work/std-$who.err"
    fi
    code=$?
    set -e
    ((code == 5)) || fail "standaardlijst as $who: exit code $code"
    refused "standaardlijst as $who" "$work/std-$who.err"
done

# Piet's next game ends at the update with the same report.
play piet2 "$piet" "Piet"
finished piet2 5
refused "the game" "$work/piet2.err"

echo "class_folder: ok"
