#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The menu entry as a desktop starts it: the installed desktop file's own Exec line run as the
# whole command of a terminal window (the window closes when it ends). A game that ends in a
# failure (no toplijst.dat to enter the score in) leaves its report on the screen and waits for
# Enter; a normal end (choice 9) closes the window at once.
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/game.bash"

cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 || fail "cmake --install: $(cat "$work/install.log")"
desktop=$work/prefix/share/applications/parabolaris.desktop
[[ $(grep -c '^Exec=' "$desktop") == 1 ]] || fail "not one Exec line in $desktop"
grep -qx 'Terminal=true' "$desktop" || fail "the menu entry opens no terminal"
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
[[ $exec_line != *%* ]] || fail "the Exec line takes arguments: $exec_line"

# window NAME: a window whose command is the Exec line; NAME.rc gets the exit code afterwards.
window() {
    rm -f "$work/$1.rc"
    start "$1" 80 25 "env TERM=xterm-256color SDL_AUDIODRIVER=dummy $exec_line; echo \$? >'$work/$1.rc'"
}
# closed NAME CODE: the window is gone within a second and the command ended with CODE.
closed() {
    local waited=0
    while tm has-session -t "$1" 2>/dev/null; do
        sleep 0.05
        ((++waited < 20)) || fail "the window stayed open" "$1"
    done
    [[ $(cat "$work/$1.rc") == "$2" ]] || fail "the menu entry's command ended with $(cat "$work/$1.rc"), expected $2"
}

# A game played through without a list: report 2 once the screen is given back, then the wait.
window failing
to_main_menu failing
keys failing 4
wait_for failing "Veel succes!"
keys failing Enter
wait_for failing "Wat is je naam?"
keys failing K i m Enter
wait_for failing "ABC-FORMULE"
compose_formula failing
wait_for failing "Uitstekend!!"
keys failing Enter
for number in 1 2 3 4; do solve_equation failing "$number"; done
wait_for failing "Druk op [Enter]" 10
keys failing Enter
wait_for failing "Druk op Enter om dit venster te sluiten."
sleep 2
tm has-session -t failing || fail "the window closed without waiting"
shown=$(screen failing)
grep -qF "Fout 2: het bestand toplijst.dat kon niet worden geopend (bestand niet gevonden)" <<<"$shown" || fail "the report is not on the screen" failing
! grep -qF "Druk op [Enter]" <<<"$shown" || fail "the program's screen stayed" failing
keys failing Enter
closed failing 2

# A normal end does not wait.
(cd "$work" && "$build/standaardlijst")
window normal
to_main_menu normal
keys normal 9
closed normal 0
echo "menu_entry: ok"
