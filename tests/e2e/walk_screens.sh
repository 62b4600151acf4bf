#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The start-up road of parabolaris on a real terminal: root-sign choice, title,
# welcome, main menu, exercise menu and back, choice 9; at 80 x 25 and centred on a
# larger terminal, under several terminal types.
source "$(dirname "$0")/lib.bash"

# walk PANE COLS ROWS TERM ROOT-KEY SOUND-KEY
walk() {
    local pane=$1 cols=$2 rows=$3 term=$4 root_key=$5 sound_key=$6
    local top=$(((rows - 25) / 2)) left=$(((cols - 80) / 2))
    local root='√'
    [[ "$root_key" == 2 ]] && root=V
    program "$pane" "$cols" "$rows" "$term" SDL_AUDIODRIVER=dummy "$build/parabolaris"
    wait_for "$pane" "Kies het meest geschikte wortelteken:"
    expect_at "$pane" $((top + 7)) $((left + 20)) "Kies het meest geschikte wortelteken:"
    expect_at "$pane" $((top + 11)) $((left + 20)) "1: wortelteken =  √"
    keys "$pane" "$root_key"
    wait_for "$pane" "druk op [Enter]"
    expect_at "$pane" $((top + 23)) $((left + 24)) "druk op [Enter]"
    wait_for "$pane" "-b - $root(b² - 4ac)"
    keys "$pane" Enter
    wait_for "$pane" "Welkom in dit programma!"
    if [[ "$root" == V ]]; then
        wait_for "$pane" 'Opmerking:  V = "wortel-uit-teken"'
    fi
    keys "$pane" "$sound_key"
    wait_for "$pane" "Kies een mogelijkheid."
    expect_at "$pane" $((top + 17)) $((left + 27)) "Kies een mogelijkheid."
    expect_at "$pane" $((top + 7)) $((left + 27)) "PARABOLARIS"
    # Outside the 80 x 25 screen nothing is drawn.
    if ((left > 0)); then
        [[ -z "$(columns "$pane" 1 "$left" | tr -d ' \n')" ]] || fail "text left of the screen" "$pane"
    fi
    if ((top > 0)); then
        [[ -z "$(screen "$pane" | sed -n "1,${top}p" | tr -d ' \n')" ]] || fail "text above the screen" "$pane"
    fi
    keys "$pane" Escape  # the Esc blip; the menu stays
    keys "$pane" 3
    wait_for "$pane" "Kies uit de volgende 3 oefeningen:"
    wait_for "$pane" "[Esc] =  Terugkeer naar het hoofdmenu"
    keys "$pane" Escape
    wait_for "$pane" "Kies een mogelijkheid."
    keys "$pane" 9
    finished "$pane" 0
    ! screen "$pane" | grep -qF "Kies een mogelijkheid." || fail "the program's screen stayed" "$pane"
}

walk plain 80 25 xterm-256color 1 Enter
walk larger 100 30 screen 2 J
walk console 81 27 linux 1 j
walk inside-tmux 80 25 tmux-256color 2 Enter

# The main menu's colours: yellow on blue box, black around it (xterm-256 colours 227, 19, 16).
program colours 80 25 xterm-256color SDL_AUDIODRIVER=dummy "$build/parabolaris"
wait_for colours "Kies het meest geschikte wortelteken:"
keys colours 1
wait_for colours "druk op [Enter]"
keys colours Enter
wait_for colours "Welkom in dit programma!"
keys colours Enter
wait_for colours "Kies een mogelijkheid."
line=$(screen_colours colours | grep -F "Kies een mogelijkheid.")
[[ "$line" == *$'\e[38;5;227m'* && "$line" == *$'\e[48;5;19m'* ]] || fail "menu text not yellow on blue: $(cat -v <<<"$line")" colours
line=$(screen_colours colours | sed -n 1p)
[[ "$line" == *$'\e[48;5;16m'* ]] || fail "backdrop not on black: $(cat -v <<<"$line")" colours
keys colours 9
finished colours 0
echo "walk_screens: ok"
