#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Updates drawn cell by cell leave the terminal exactly as a full repaint draws it:
# characters, colours, blinking and the cursor, after menus, a feedback box opening and
# closing, typed digits and a page turn; on a 256-colour, an 8-colour and a console
# terminal type, the screen centred or not.
source "$(dirname "$0")/lib.bash"

# cells PANE: every cell of the pane as character, colours and modes, from tmux's escape
# sequences; for a blank only what shows (background, reverse), as a colour or bold on a
# blank is invisible and an erase sets them differently from a write. Blanks at a row end
# are left out (tmux shows erased ones there without colour), and where a hidden cursor stands.
cells() {
    screen_colours "$1" | awk '
        function reset() { fg = "-"; bg = "-"; bold = 0; blink = 0; rev = 0 }
        function apply(params,    p, k, n) {
            n = split(params, p, ";")
            if (n == 0) reset()
            for (k = 1; k <= n; k++) {
                v = p[k] + 0
                if (p[k] == "" || v == 0) reset()
                else if (v == 1) bold = 1
                else if (v == 5) blink = 1
                else if (v == 7) rev = 1
                else if (v == 22) bold = 0
                else if (v == 25) blink = 0
                else if (v == 27) rev = 0
                else if (v == 38 && p[k + 1] == 5) { fg = p[k + 2]; k += 2 }
                else if (v == 48 && p[k + 1] == 5) { bg = p[k + 2]; k += 2 }
                else if (v == 39) fg = "-"
                else if (v == 49) bg = "-"
                else if (v >= 30 && v <= 37) fg = v - 30
                else if (v >= 40 && v <= 47) bg = v - 40
                else if (v >= 90 && v <= 97) fg = v - 82
                else if (v >= 100 && v <= 107) bg = v - 92
            }
        }
        BEGIN { reset() }
        {
            out = ""
            n = length($0)
            for (i = 1; i <= n; i++) {
                c = substr($0, i, 1)
                if (c == "\033" && substr($0, i + 1, 1) == "[") {
                    j = i + 2
                    while (j <= n && substr($0, j, 1) !~ /[@-~]/) j++
                    if (substr($0, j, 1) == "m") apply(substr($0, i + 2, j - i - 2))
                    i = j
                    continue
                }
                if (c == " ") out = out " [" bg " " rev "]"
                else out = out c "[" fg " " bg " " bold blink rev "]"
            }
            # tmux leaves out erased cells at a row end, whatever their colour, but not written blanks.
            while (match(out, / \[[-0-9]+ 0\]$/)) out = substr(out, 1, RSTART - 1)
            print out
        }'
    tm display -p -t "$1" '#{?cursor_flag,cursor at #{cursor_x} #{cursor_y},cursor hidden}'
}

# same_after_repaint PANE WHAT: the screen with its attributes, then again after SIGWINCH
# made the program clear the terminal and draw everything anew.
same_after_repaint() {
    local pane=$1 what=$2 shell program before after
    sleep 0.3
    before=$(cells "$pane")
    shell=$(tm display -p -t "$pane" '#{pane_pid}')
    program=$(pgrep -P "$shell" parabolaris)
    kill -WINCH "$program"
    sleep 0.5
    after=$(cells "$pane")
    [[ "$before" == "$after" ]] ||
        fail "$what: the updated screen differs from a full repaint:
$(diff <(cat -v <<<"$before") <(cat -v <<<"$after") | cut -c1-300 | head -12)" "$pane"
}

walk() {
    local pane=$1 cols=$2 rows=$3 term=$4
    program "$pane" "$cols" "$rows" "$term" SDL_AUDIODRIVER=dummy "$build/parabolaris"
    to_main_menu "$pane"
    keys "$pane" 3
    wait_for "$pane" "Kies uit de volgende 3 oefeningen:"
    same_after_repaint "$pane" "exercise menu"
    keys "$pane" 3
    wait_for "$pane" "Tik een getal in en druk op [Enter]"
    keys "$pane" 9
    same_after_repaint "$pane" "a digit typed"
    keys "$pane" Enter
    wait_for "$pane" "Druk op [Enter]" 5
    same_after_repaint "$pane" "feedback box"
    keys "$pane" Enter
    wait_for "$pane" "Tik een getal in en druk op [Enter]" 5
    same_after_repaint "$pane" "feedback box closed"
    keys "$pane" Escape
    wait_for "$pane" "Kies uit de volgende 3 oefeningen:"
    keys "$pane" Escape
    wait_for "$pane" "Kies een mogelijkheid."
    keys "$pane" 1
    wait_for "$pane" "Werking programma"
    keys "$pane" 1
    wait_for "$pane" "WERKING PROGRAMMA"
    keys "$pane" PageDown
    wait_for "$pane" "Menukeus 4 = Spelen voor een score"
    same_after_repaint "$pane" "page turn"
    keys "$pane" Escape
    wait_for "$pane" "2   =  Informatie"
    keys "$pane" Escape
    wait_for "$pane" "Kies een mogelijkheid."
    keys "$pane" 9
    finished "$pane" 0
}

walk xterm 80 25 xterm-256color
walk eight 100 30 screen
walk console 81 27 linux
echo "redraw: ok"
