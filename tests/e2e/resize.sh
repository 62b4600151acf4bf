#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A terminal that is too small shows the Dutch request to enlarge it, and the whole
# screen once it is large enough; resizing at any moment, also during the title
# animation, redraws the screen in the middle and never ends the program.
source "$(dirname "$0")/lib.bash"

request="Het venster is te klein: maak het minstens 80 x 25 tekens groot."

program small 70 20 xterm-256color SDL_AUDIODRIVER=dummy "$build/parabolaris"
wait_for small "$request"
wait_for small "(nu 70 x 20)"
# Keys typed blind, while only the request shows, are not taken as answers.
keys small 2
wait_keys_read small
tm resize-window -t small -x 80 -y 25
wait_for small "Kies het meest geschikte wortelteken:"
expect_at small 7 20 "Kies het meest geschikte wortelteken:"
! screen small | grep -qF "te klein" || fail "the request stayed after the resize" small

# One column or row short is too small as well.
tm resize-window -t small -x 80 -y 24
wait_for small "(nu 80 x 24)"
tm resize-window -t small -x 79 -y 25
wait_for small "(nu 79 x 25)"
tm resize-window -t small -x 100 -y 30
wait_for small "Kies het meest geschikte wortelteken:"
expect_at small 9 30 "Kies het meest geschikte wortelteken:"
keys small 1
wait_for small "druk op [Enter]"

# Resizes in quick succession during the title animation; tiny sizes included.
for size in 90x28 70x20 10x3 1x1 120x40 80x25 85x26 30x10 80x25; do
    tm resize-window -t small -x "${size%x*}" -y "${size#*x}"
    sleep 0.05
done
wait_settled small "druk op [Enter]"
expect_at small 23 24 "druk op [Enter]"
expect_at small 3 28 "ax² + bx + c = 0"
tm resize-window -t small -x 30 -y 10
wait_for small "(nu 30 x 10)"
tm resize-window -t small -x 80 -y 25
wait_for small "druk op [Enter]"
keys small Enter
wait_for small "Welkom in dit programma!"
keys small Enter
wait_for small "Kies een mogelijkheid."
keys small 9
finished small 0

# A storm of resize signals at one size costs one repaint, not one per signal. A repaint
# starts with the terminal's clear-screen sequence; they are counted in the pane's output.
program storm 80 25 xterm-256color "sh -c 'echo \$\$ > $work/storm.pid; SDL_AUDIODRIVER=dummy exec $build/parabolaris'"
wait_for storm "Kies het meest geschikte wortelteken:"
pid=$(cat "$work/storm.pid")
tm pipe-pane -t storm -o "cat >> '$work/storm.out'"
sleep 0.3
repaints() { grep -o $'\e\\[2J' "$work/storm.out" 2>/dev/null | wc -l; }
# at_least N: waits up to five seconds for N repaints, then a little longer for any more.
at_least() {
    local waited=0
    while (($(repaints) < $1 && waited < 100)); do
        sleep 0.05
        waited=$((waited + 1))
    done
    sleep 0.5
}
# One at the same size is a request to draw everything again, and is answered.
kill -WINCH "$pid"
at_least 1
(($(repaints) == 1)) || fail "one resize signal gave $(repaints) repaints" storm
keys storm x  # a refused key: the next request counts again
sleep 0.2
for ((i = 0; i < 100000; i++)); do kill -WINCH "$pid"; done
at_least 2
(($(repaints) == 2)) || fail "100000 resize signals gave $(($(repaints) - 1)) repaints" storm
# And the next key is answered at once.
keys storm 1
wait_for storm "druk op [Enter]" 3
kill -TERM "$pid"
finished storm 143
echo "resize: ok"
