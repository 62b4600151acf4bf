#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Colours, blinking, glyphs and the cursor as the terminal receives them: the VGA
# palette on 256-colour terminals, ANSI colours with bold for bright ones on 8-colour
# terminals, CP437 glyphs as Unicode also without a UTF-8 locale.
source "$(dirname "$0")/lib.bash"

e=$'\e'
# check PANE ATTR PATTERN...: the sample row of ATTR holds every SGR pattern.
check() {
    local pane=$1 attr=$2 line
    shift 2
    # The blank after the label may come with attributes of its own.
    line=$(screen_colours "$pane" | grep -E "(^|[ m])$attr( |$e)")
    for want in "$@"; do
        [[ "$line" == *"$want"kleur* || "$line" == *"$want"*kleur* ]] || fail "attribute $attr lacks $(cat -v <<<"$want"): $(cat -v <<<"$line")" "$pane"
    done
}

program vga 80 25 xterm-256color "$build/terminal_probe" colours
wait_for vga "tekens:"
check vga 1E "$e[38;5;227m" "$e[48;5;19m"   # yellow on blue
check vga 4F "$e[38;5;231m" "$e[48;5;124m"  # white on red
check vga 8C "$e[5m" "$e[38;5;203m"         # blinking light red
check vga 70 "$e[38;5;16m" "$e[48;5;248m"   # black on light grey
check vga 08 "$e[38;5;240m"                 # dark grey
check vga 3F "$e[38;5;231m" "$e[48;5;37m"   # white on cyan
wait_for vga "tekens: √ ² ═ ║ █ ▀ ▄ → é ☺"
[[ "$(tm display -p -t vga '#{cursor_flag} #{cursor_x},#{cursor_y}')" == "1 4,19" ]] ||
    fail "cursor not shown at (5, 20): $(tm display -p -t vga '#{cursor_flag} #{cursor_x},#{cursor_y}')" vga
keys vga q
finished vga 0

program ansi 100 30 screen "$build/terminal_probe" colours
wait_for ansi "tekens:"
# On a larger terminal the cursor moves with the centred screen.
[[ "$(tm display -p -t ansi '#{cursor_flag} #{cursor_x},#{cursor_y}')" == "1 14,21" ]] ||
    fail "cursor not shown at (15, 22): $(tm display -p -t ansi '#{cursor_flag} #{cursor_x},#{cursor_y}')" ansi
check ansi 1E "$e[1m" "$e[33m" "$e[44m"
check ansi 8C "5m" "$e[31m"
check ansi 08 "$e[1m" "$e[30m"
check ansi 70 "$e[30m" "$e[47m"
keys ansi q
finished ansi 0

program c-locale 80 25 linux LC_ALL=C "$build/terminal_probe" colours
wait_for c-locale "tekens: √ ² ═ ║ █ ▀ ▄ → é ☺"
keys c-locale q
finished c-locale 0
echo "colours: ok"
