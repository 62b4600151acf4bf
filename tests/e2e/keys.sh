#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Keys reach the program as DOS key codes under every common terminal type, Esc
# answers at once, a key whose bytes come apart over a slow link is still that key, and
# keys typed during a wait are not lost.
source "$(dirname "$0")/lib.bash"

# The keys the probe has shown, its rows joined.
probe_keys() { screen "$1" | sed -n '3,$p' | tr -d ' \n'; }
# wait_keys PANE TEXT: polls until the joined rows hold TEXT.
wait_keys() {
    local waited=0
    until [[ "$(probe_keys "$1")" == *"$2"* ]]; do
        sleep 0.05
        waited=$((waited + 1))
        ((waited < 100)) || fail "keys '$2' did not arrive" "$1"
    done
}

# What tmux sends for these keys differs from what the terminfo entries of most
# types list (Home as ESC [ 1 ~, F1 as ESC O P): each must still arrive as its scan code.
# Ctrl-S and Ctrl-Q are keys, not flow control that would freeze the screen.
# Modified keys no PC key matches (Ctrl-Up, Shift-F1, Ctrl-Right) arrive as nothing at all,
# not as Esc and the digits of their sequence.
sent=(F1 F2 F10 Home End Up Down C-Up S-F1 Left Right C-Right PPage NPage IC DC BSpace C-h Enter Tab C-s C-q)
# A typed ';' is the plain character 59, the code F1's scan code shares, so it opens help too.
expected="[0,59][0,60][0,68][0,71][0,79][0,72][0,80][0,75][0,77][0,73][0,81][0,82][0,83][8][8][13][9][19][17][27][97][59][130][53][252]"

for term in xterm-256color tmux-256color screen linux; do
    pane=${term//[^a-z0-9]/-}
    program "$pane" 80 25 "$term" "$build/terminal_probe" keys
    # Typed while the probe is still in its half-second wait.
    wait_for "$pane" "even wachten"
    keys "$pane" "${sent[@]}"
    keys "$pane" Escape
    tm send-keys -t "$pane" -l 'a;é5ⁿ'
    wait_for "$pane" "klaar"
    wait_keys "$pane" "[252]"
    got=$(probe_keys "$pane")
    [[ "$got" == "$expected" ]] || fail "under TERM=$term keys read as '$got', expected '$expected'" "$pane"
    keys "$pane" q
    finished "$pane" 0
done

# Esc alone is delivered within the short escape delay, not after a second.
program esc 80 25 xterm-256color "$build/terminal_probe" keys
wait_for esc "klaar"
start_ns=$(date +%s%N)
keys esc Escape
wait_keys esc "[27]"
elapsed_ms=$((($(date +%s%N) - start_ns) / 1000000))
((elapsed_ms < 500)) || fail "Esc took ${elapsed_ms} ms to arrive" esc
keys esc q
finished esc 0

# Over ssh a key's bytes may come in separate packets, up to 50 ms apart: Up, F5 and
# Ctrl-Up (no PC key) sent byte by byte still arrive as Up, F5 and nothing; Esc alone
# still arrives as Esc, after the longer wait.
# bytes PANE GAP HEX...: each byte on its own, GAP seconds apart.
bytes() {
    local pane=$1 gap=$2
    shift 2
    for byte in "$@"; do
        tm send-keys -t "$pane" -H "$byte"
        sleep "$gap"
    done
}
program slow 80 25 xterm-256color SSH_CONNECTION="'192.0.2.1 50000 192.0.2.2 22'" "$build/terminal_probe" keys
wait_for slow "klaar"
bytes slow 0.03 1b 5b 41
bytes slow 0.005 1b 5b 31
bytes slow 0.05 35 7e
bytes slow 0.04 1b 5b 31 3b 35 41
keys slow Escape
sleep 0.3
keys slow a
wait_keys slow "[97]"
[[ "$(probe_keys slow)" == "[0,72][0,63][27][97]" ]] ||
    fail "keys sent byte by byte over ssh read as '$(probe_keys slow)', expected '[0,72][0,63][27][97]'" slow
keys slow q
finished slow 0

# Without a UTF-8 locale the program still reads (and shows) UTF-8 through C.UTF-8.
program latin 80 25 xterm-256color LC_ALL=C "$build/terminal_probe" keys
wait_for latin "klaar"
tm send-keys -t latin -l 'éë'
wait_keys latin "[130][137]"
keys latin q
finished latin 0
echo "keys: ok"
