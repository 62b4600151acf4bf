#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Ctrl-Z suspends and fg brings the whole screen back, Ctrl-C ends at once; every
# fatal signal leaves the terminal as it was; waiting costs no CPU and sends nothing.
source "$(dirname "$0")/lib.bash"

# An interactive shell, as a user has it.
start shell 80 25 "env PS1='$ ' HISTFILE=/dev/null bash --norc --noprofile -i"
wait_for shell '$'
tm send-keys -t shell "TERM=xterm-256color SDL_AUDIODRIVER=dummy $build/parabolaris" Enter
wait_for shell "Kies het meest geschikte wortelteken:"
keys shell 1
wait_for shell "druk op [Enter]"
keys shell C-z
wait_for shell "Stopped"
wait_gone shell "druk op [Enter]"
tm send-keys -t shell "stty -a > stty.z; echo GESTOPT-\$?" Enter
wait_for shell "GESTOPT-0"
terminal_sane shell "$work/stty.z"
tm send-keys -t shell "fg" Enter
wait_for shell "druk op [Enter]"
wait_for shell "ax² + bx + c = 0"
expect_at shell 3 28 "ax² + bx + c = 0"
# Back from the stop, Ctrl-S still does not freeze the screen.
keys shell C-s
keys shell Enter
wait_for shell "Welkom in dit programma!"
keys shell C-c
wait_for shell '$ '
wait_gone shell "Welkom in dit programma!"
tm send-keys -t shell "echo rc=\$?; stty -a > stty.c" Enter
wait_for shell "rc=130"
terminal_sane shell "$work/stty.c"

# Signals from elsewhere: every signal whose default action ends the process, sent while
# the program waits at its first screen. Each gives the terminal back (modes, cursor, main
# screen) and the program ends as that signal (128 + its number). All panes at once.
fatal=(HUP INT QUIT ILL TRAP ABRT BUS FPE USR1 SEGV USR2 PIPE ALRM TERM STKFLT XCPU XFSZ VTALRM PROF IO PWR SYS
    RTMIN RTMIN+1 RTMAX)
for sig in "${fatal[@]}"; do
    pane=sig-${sig/+/-}
    program "$pane" 80 25 xterm-256color "sh -c 'ulimit -c 0; echo \$\$ > $work/$pane.pid; SDL_AUDIODRIVER=dummy exec $build/parabolaris'"
done
for sig in "${fatal[@]}"; do
    pane=sig-${sig/+/-}
    wait_for "$pane" "Kies het meest geschikte wortelteken:" 10
    pid=$(cat "$work/$pane.pid")
    if [[ $sig == TERM ]]; then
        # Idle means idle: a second of waiting for a key costs next to no CPU.
        read -r -a before < <(cut -d' ' -f14,15 "/proc/$pid/stat")
        sleep 1
        read -r -a after < <(cut -d' ' -f14,15 "/proc/$pid/stat")
        ticks=$((after[0] + after[1] - before[0] - before[1]))
        ((ticks <= 2)) || fail "waiting for a key used $ticks clock ticks of CPU in a second" "$pane"
    fi
    kill -s "$sig" "$pid"
done
for sig in "${fatal[@]}"; do
    pane=sig-${sig/+/-}
    number=$(kill -l "$sig" 2>/dev/null || kill -l "SIG$sig")
    finished "$pane" $((128 + number))
    ! screen "$pane" | grep -qF "wortelteken" || fail "screen not restored after SIG$sig" "$pane"
    tm kill-session -t "$pane"
done

# A signal while the list is being written: a file size limit of one kilobyte ends
# schoonmaker with SIGXFSZ halfway through the new list. The terminal comes back, the old
# list stays, and the half-written temporary file is gone.
mkdir "$work/klein"
printf 'een oude lijst' > "$work/klein/toplijst.dat"
program limited 80 25 xterm-256color "sh -c 'cd $work/klein; ulimit -c 0; echo \$\$ > $work/limited.pid; exec $build/schoonmaker'"
wait_for limited "schoonmaken?"
prlimit --fsize=1024 --pid "$(cat "$work/limited.pid")"
keys limited J
finished limited $((128 + $(kill -l XFSZ)))
[[ "$(cat "$work/klein/toplijst.dat")" == "een oude lijst" ]] || fail "the old list was changed" limited
[[ "$(ls -A "$work/klein")" == "toplijst.dat" ]] || fail "left behind: $(ls -A "$work/klein")" limited

# Output stopped with Ctrl-S before the program starts: its first screen still appears.
program frozen 80 25 xterm-256color "sh -c 'echo \$\$ > $work/frozen.pid; sleep 1; SDL_AUDIODRIVER=dummy exec $build/parabolaris'"
keys frozen C-s
wait_for frozen "Kies het meest geschikte wortelteken:" 6
kill -TERM "$(cat "$work/frozen.pid")"
finished frozen 143

# Sessions are addressed by their exact name: keys for one that does not exist are not
# delivered to another whose name merely begins the same way.
start decoy-session 80 25 "cat"
! tm send-keys -t decoy NIET-HIER Enter 2>/dev/null || fail "keys for 'decoy' reached another session"
sleep 0.2
! screen decoy-session | grep -qF NIET-HIER || fail "keys for 'decoy' reached decoy-session" decoy-session

# The title animation sleeps between its steps instead of spinning.
program animation 80 25 xterm-256color "sh -c 'echo \$\$ > $work/animation.pid; exec $build/parabolaris'"
wait_for animation "Kies het meest geschikte wortelteken:"
keys animation 1
wait_for animation "druk op [Enter]"
pid=$(cat "$work/animation.pid")
read -r -a before < <(cut -d' ' -f14,15 "/proc/$pid/stat")
sleep 1
read -r -a after < <(cut -d' ' -f14,15 "/proc/$pid/stat")
ticks=$((after[0] + after[1] - before[0] - before[1]))
((ticks <= 20)) || fail "the title animation used $ticks clock ticks of CPU in a second" animation
# Only the changed cells go to the terminal: a few twinkling blocks, not whole screens.
tm pipe-pane -t animation -o "cat >> '$work/animation.out'"
sleep 1
tm pipe-pane -t animation
bytes=$(wc -c < "$work/animation.out")
((bytes < 1500)) || fail "the animation sent $bytes bytes in a second" animation
keys animation Enter
wait_for animation "Welkom in dit programma!"
keys animation Enter
wait_for animation "Kies een mogelijkheid."
# Waiting for a key sends nothing at all.
sleep 0.2
tm pipe-pane -t animation -o "cat >> '$work/idle.out'"
sleep 1
tm pipe-pane -t animation
[[ -e "$work/idle.out" ]] || fail "no record of the pane's output" animation
[[ ! -s "$work/idle.out" ]] || fail "waiting in the menu sent $(wc -c < "$work/idle.out") bytes" animation
keys animation 9
finished animation 0
echo "signals: ok"
