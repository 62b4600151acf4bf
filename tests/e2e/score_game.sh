#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A whole score game on the real program as a pupil plays it: main menu choice 4,
# name, formula, four equations worked out from the screen, the result with the bonus,
# the printout through a private print scheduler, the high scores, the entry in
# toplijst.dat byte for byte, the score line on the main menu. Then the ways a game
# ends the program: the clock guard (exit 0) and a missing score file (exit 2), each
# with the terminal given back.
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/cups.bash"
source "$(dirname "$0")/game.bash"
trap 'stop_cups; tm kill-server >/dev/null 2>&1 || true; rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket"; rm -rf "$work"' EXIT

name="Annemarie van Oosterhou"
start_cups
(cd "$work" && "$build/standaardlijst")
cp "$work/toplijst.dat" "$work/default.dat"

program game 80 25 xterm-256color SDL_AUDIODRIVER=dummy "$build/parabolaris"
to_main_menu game
keys game 4
wait_for game "Veel succes!"
expect_at game 15 16 "    Veel succes!  "
keys game Enter
wait_for game "Wat is je naam?"
tm send-keys -t game -l "$name"
keys game Enter
wait_for game "ABC-FORMULE"
compose_formula game
wait_for game "Uitstekend!!"
keys game Enter
for number in 1 2 3 4; do solve_equation game "$number"; done

# The result: no faults, so the bonus; the score is read off the screen once counted.
wait_for game "JE HAD ALLES GOED!!"
wait_for game "Druk op [Enter]" 10
expect_at game 15 20 "  70 punten bonus! "
score=$(text_at game 10 33 6 | tr -dc '0-9')
[[ -n "$score" ]] || fail "no final score" game
expect_at game 10 20 "  eindscore: $score"
keys game Enter

wait_for game "Kies uit het volgende:"
expect_at game 14 20 "   2   =  Eindscore naar de printer   "
# A stopped printer first: the red box, a key, and the printout is still offered.
cupsdisable e2e
keys game 2
wait_for game "Er is geen printer aangesloten, of" 10
keys game x
wait_for game "Kies uit het volgende:"
expect_at game 14 20 "   2   =  Eindscore naar de printer   "
cupsenable e2e
before=$(date '+%-d-%-m-%Y     %-H:%-M h')
keys game 2
wait_for game "Je eindscore en je naam worden nu uitgeprint."
wait_for game "Druk op [Enter]"
after=$(date '+%-d-%-m-%Y     %-H:%-M h')
keys game Enter
wait_for game "Kies uit het volgende:"
expect_at game 13 20 "   1   =  Hoogste scores bekijken  "
! screen game | grep -qF "Eindscore naar de printer" || fail "the printout is still offered" game

# The printout as the queue received it, the only job.
printout=$(wait_job 1)
[[ "$(jobs_printed)" == 1 ]] || fail "$(jobs_printed) jobs printed"
stars=$(printf '%80s' '' | tr ' ' '*')
{
    printf ' \r\n%s*\r\n%s*\r\n' "$stars" "$stars"
    printf '******************    PARABOLARIS  *********************************************\r\n'
    printf '%s\r\n%s\r\n***\r\n*** %s heeft alles goed beantwoord!  \r\n***\r\n' "$stars" "$stars" "$name"
    printf '*** eindscore:  %s  punten\r\n***\r\n' "$score"
} > "$work/expected-head"
cmp -n "$(wc -c < "$work/expected-head")" "$work/expected-head" "$printout" || fail "printout head differs: $(od -c "$printout" | head -30)"
grep -qaE $'^\\*\\*\\* speelduur:  [0-9]+ min  en  [0-9]+  seconden \r$' "$printout" || fail "no play time line: $(od -c "$printout")"
tail -c +1 "$printout" | tail -n 1 | od -An -c | tr -s ' \n' ' ' > "$work/closing"
ok=0
for stamp in "$before" "$after"; do
    [[ "$(cat "$work/closing")" == "$(printf '\001\001\001   %s\r\n' "$stamp" | od -An -c | tr -s ' \n' ' ')" ]] && ok=1
done
((ok)) || fail "closing line: $(cat "$work/closing")"

# The high scores: the new entry first, the old tenth gone.
keys game 1
wait_for game "HOOGSTE SCORES:"
expect_at game 11 17 "1  $name"
expect_at game 11 48 "$score  punten"
expect_at game 12 17 "2  Pythagoras"
expect_at game 20 17 "10 Gauss"
keys game Enter
wait_for game "Kies uit het volgende:"
keys game Escape
wait_for game "Kies een mogelijkheid."
wait_for game " score van $name = $score punten"
keys game 9
finished game 0

# toplijst.dat: the new record (score little-endian, length, name, zeros), then the first nine old ones.
{
    printf "\\x$(printf '%02x' $((score & 255)))\\x$(printf '%02x' $((score >> 8)))\\x$(printf '%02x' ${#name})"
    printf '%s' "$name"
    head -c $((258 - 3 - ${#name})) /dev/zero
    head -c $((258 * 9)) "$work/default.dat"
} > "$work/expected.dat"
cmp "$work/expected.dat" "$work/toplijst.dat" || fail "toplijst.dat differs"

# The clock guard: an hour of 10 at the name and 13 when the formula is handed in ends
# the program with exit code 0 and the terminal given back; the list is not touched.
cp "$work/toplijst.dat" "$work/before-timeout.dat"
program timeout 80 25 xterm-256color SDL_AUDIODRIVER=dummy faketime -f "'@2026-03-01 10:59:00 x3000'" "$build/parabolaris"
to_main_menu timeout
keys timeout 4
wait_for timeout "Veel succes!"
keys timeout Enter
wait_for timeout "Wat is je naam?"
keys timeout B r a m Enter
wait_for timeout "ABC-FORMULE"
compose_formula timeout
wait_for timeout "Uitstekend!!"
sleep 5  # four hours and more at three thousand times the speed
keys timeout Enter
finished timeout 0
cmp "$work/before-timeout.dat" "$work/toplijst.dat" || fail "the time-out changed toplijst.dat"

# No score file at the update: the run-time error report and exit code 2 after the
# screen is restored. A game with a fault is enough; Esc at once in the equation stage
# would not reach the update, so the game is played through.
rm "$work/toplijst.dat"
program missing 80 25 xterm-256color SDL_AUDIODRIVER=dummy "$build/parabolaris"
to_main_menu missing
keys missing 4
wait_for missing "Veel succes!"
keys missing Enter
wait_for missing "Wat is je naam?"
keys missing K i m Enter
wait_for missing "ABC-FORMULE"
compose_formula missing
wait_for missing "Uitstekend!!"
keys missing Enter
for number in 1 2 3 4; do solve_equation missing "$number"; done
wait_for missing "eindscore:" 10
wait_for missing "Druk op [Enter]" 10
keys missing Enter
finished missing 2
grep -qF "Fout 2" "$work/missing.err" || fail "report: '$(cat "$work/missing.err")'"
grep -qF "toplijst.dat" "$work/missing.err" || fail "report: '$(cat "$work/missing.err")'"
[[ ! -e "$work/toplijst.dat" ]] || fail "the game created toplijst.dat"
echo "score_game: ok"
