#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Theory item 3 on a real terminal, as a pupil meets it: all eleven steps right, the closing
# screen, the print offer with a stopped queue (the red box, the offer again) and then a
# working one, whose job must hold the derivation byte for byte; item 3 grey afterwards.
# Then a run of wrong picks that ends in GAME OVER and goes back to the theory menu.
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/cups.bash"
trap 'stop_cups; tm kill-server >/dev/null 2>&1 || true; rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket"; rm -rf "$work"' EXIT

name="Anna de Vries"

# The derivation printout up to its closing line, as the printer must receive it (CP437).
expected_body() {
    printf ' \r\n'
    sed "s/NAAM/$1/" "$(dirname "$0")/derivation_printout.txt" | iconv -f UTF-8 -t CP437 | sed 's/$/\r/'
}

now_stamp() { date '+%-d-%-m-%Y     %-H:%-M h'; }

# check_printout FILE BEFORE AFTER: the body byte for byte, then the closing line with
# the date and time of BEFORE or AFTER.
check_printout() {
    local file=$1 length
    length=$(expected_body "$name" | wc -c)
    cmp -s <(expected_body "$name") <(head -c "$length" "$file") ||
        fail "printout differs: $(cmp <(expected_body "$name") "$file" 2>&1 | head -1); got:
$(od -c "$file" | head -20)"
    local closing stamp ok=0
    closing=$(tail -c +$((length + 1)) "$file" | od -An -c -v | tr -s ' \n' ' ')
    for stamp in "$2" "$3"; do
        [[ "$closing" == "$(printf '\001\001\001   %s\r\n' "$stamp" | od -An -c -v | tr -s ' \n' ' ')" ]] && ok=1
    done
    ((ok)) || fail "closing line '$closing', expected the time '$2' or '$3'"
}

start_cups

pane=derivation
program "$pane" 80 25 xterm-256color SDL_AUDIODRIVER=dummy "$build/parabolaris"
to_main_menu "$pane"
keys "$pane" 2
wait_for "$pane" "3   =  Parabolaris afleiden"
keys "$pane" 3
wait_for "$pane" "Weet je zeker dat je door wilt gaan? (J/N)"
keys "$pane" j

# pick STEP KEY VERDICT: waits for the step's choice, picks KEY, waits for the verdict box.
pick() {
    local step=$1 key=$2 verdict=$3
    wait_for "$pane" "Kies het juiste antwoord"
    keys "$pane" "$key"
    wait_for "$pane" "Antwoord $key"
    wait_for "$pane" "is $verdict!"
    wait_for "$pane" "Druk op [Enter]"
}

right_picks=(2 3 3 1 1 3 2 3 2 2 3)
for step in {1..11}; do
    if ((step == 1)); then
        expect_at "$pane" 13 11 "         a │ x² + ─── x +  ?  │ = 0     "
        expect_at "$pane" 12 67 "2: ───"
    fi
    pick "$step" "${right_picks[step - 1]}" goed
    if ((step == 1)); then
        # The piece in place of the question mark; no explanation after a right pick here.
        expect_at "$pane" 13 11 "         a │ x² + ─── x + ─── │ = 0     "
        expect_at "$pane" 17 11 "  Wat hoort op de plaats van het vraagteken?"
    fi
    if ((step == 8)); then
        expect_at "$pane" 16 11 "Vergelijk met bijv. x² = 9  => x = ± √(9) = ± 3 "
    fi
    keys "$pane" Enter
    wait_gone "$pane" "is goed!"
done

wait_for "$pane" "De Parabolaris is nu afgeleid!"
expect_at "$pane" 11 10 "  zijn de oplossingen:   x1,2 =  ────────────────────  "
expect_at "$pane" 10 10 "                                 -b  ±  √( b² - 4ac )    "
keys "$pane" Enter
wait_for "$pane" "Wil je de afleiding uitprinten? (J/N)"
expect_at "$pane" 9 14 "      Je hebt Parabolaris  afgeleid en geen"

# A stopped queue: the red box, any key, the offer again; nothing printed, no job left.
cupsdisable e2e
keys "$pane" J
wait_for "$pane" "Er is geen printer aangesloten, of" 10
expect_at "$pane" 11 17 "    de printer is niet aangezet!"
keys "$pane" x
wait_for "$pane" "Wil je de afleiding uitprinten? (J/N)"
[[ "$(jobs_printed)" == 0 && -z "$(lpstat -o 2>/dev/null)" ]] || fail "a job was made for a stopped queue: $(lpstat -o)"
cupsenable e2e

keys "$pane" j
wait_for "$pane" "Wat is je naam?"
expect_at "$pane" 15 21 "Tik je naam in en druk op [Enter]"
tm send-keys -t "$pane" -l "$name"
wait_for "$pane" "$name"
before=$(now_stamp)
keys "$pane" Enter
wait_for "$pane" "nu uitgeprint."
wait_for "$pane" "Druk op [Enter]"
after=$(now_stamp)
check_printout "$(wait_job 1)" "$before" "$after"
[[ "$(jobs_printed)" == 1 ]] || fail "expected one printed job, found $(jobs_printed)"
keys "$pane" Enter
wait_for "$pane" "3   =  Parabolaris afleiden"
# Light grey (xterm-256 colour 248) for item 3 now; item 2 still yellow (227).
line=$(screen_colours "$pane" | grep -F "Parabolaris afleiden")
[[ "$line" == *$'\e[38;5;248m'* ]] || fail "item 3 not grey after a faultless run: $(cat -v <<<"$line")" "$pane"
line=$(screen_colours "$pane" | grep -F "Theorie oefenen")
[[ "$line" == *$'\e[38;5;227m'* ]] || fail "item 2 not yellow: $(cat -v <<<"$line")" "$pane"

# Option 1 every time: wrong at steps 1 to 3, right at 4 and 5, GAME OVER at 6.
keys "$pane" 3
wait_for "$pane" "Weet je zeker dat je door wilt gaan? (J/N)"
keys "$pane" J
verdicts=(fout fout fout goed goed)
for step in {1..5}; do
    pick "$step" 1 "${verdicts[step - 1]}"
    keys "$pane" Enter
    wait_gone "$pane" "is ${verdicts[step - 1]}!"
done
wait_for "$pane" "Kies het juiste antwoord"
keys "$pane" 1
wait_for "$pane" "GAME OVER!!"
expect_at "$pane" 9 20 "Je hebt 4 fouten gemaakt; dit is het"
line=$(screen_colours "$pane" | grep -F "GAME OVER!!")
[[ "$line" == *$'\e[5m'* || "$line" == *';5m'* || "$line" == *';5;'* ]] || fail "GAME OVER!! does not blink: $(cat -v <<<"$line")" "$pane"
keys "$pane" Enter
wait_for "$pane" "3   =  Parabolaris afleiden"
line=$(screen_colours "$pane" | grep -F "Parabolaris afleiden")
[[ "$line" == *$'\e[38;5;227m'* ]] || fail "item 3 still grey after GAME OVER: $(cat -v <<<"$line")" "$pane"

keys "$pane" Escape
wait_for "$pane" "Kies een mogelijkheid."
keys "$pane" 9
finished "$pane" 0
echo "derivation: ok"
