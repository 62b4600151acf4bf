#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The printer channel on a real print scheduler (a private one, started here): the
# score printout reaches the default queue byte for byte as one raw job; a stopped or
# refusing queue, no scheduler and a hung scheduler give the red box and the program
# goes on; nothing is printed then.
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/cups.bash"
trap 'stop_cups; tm kill-server >/dev/null 2>&1 || true; rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket"; rm -rf "$work"' EXIT

name="Annemarie van Oosterhou"  # 23 characters

# The score printout up to its closing line, as the printer must receive it.
expected_body() {
    local s80 s81
    s80=$(printf '%80s' '' | tr ' ' '*')
    s81="$s80*"
    printf ' \r\n%s\r\n%s\r\n' "$s81" "$s81"
    printf '******************    PARABOLARIS  *********************************************\r\n'
    printf '%s\r\n%s\r\n***\r\n' "$s80" "$s80"
    printf '*** %s heeft alles goed beantwoord!  \r\n***\r\n' "$1"
    printf '*** eindscore:  %s  punten\r\n***\r\n' "$2"
    printf '*** speelduur:  65 min  en  7  seconden \r\n***\r\n'
    for _ in 1 2 3 4 5; do printf '%s\r\n' "$s80"; done
}

# check_printout FILE NAME SCORE BEFORE AFTER: the body byte for byte, then the closing
# line with the date and time of BEFORE or AFTER (day-month-year, hour:minute in shortest form).
check_printout() {
    local file=$1 body closing
    body=$(expected_body "$2" "$3" | od -An -tx1 -v)
    local length
    length=$(expected_body "$2" "$3" | wc -c)
    [[ "$(head -c "$length" "$file" | od -An -tx1 -v)" == "$body" ]] ||
        fail "printout differs: $(cmp <(expected_body "$2" "$3") "$file" 2>&1 | head -1); got:
$(od -c "$file" | head -20)"
    closing=$(tail -c +$((length + 1)) "$file" | od -An -c -v | tr -s ' \n' ' ')
    local ok=0 stamp
    for stamp in "$4" "$5"; do
        local want
        want=$(printf '\001\001\001   %s\r\n' "$stamp" | od -An -c -v | tr -s ' \n' ' ')
        [[ "$closing" == "$want" ]] && ok=1
    done
    ((ok)) || fail "closing line '$closing', expected the time '$4' or '$5'"
}

now_stamp() { date '+%-d-%-m-%Y     %-H:%-M h'; }

start_cups

# A ready queue: one job with the whole printout.
before=$(now_stamp)
program ready 80 25 xterm-256color "$build/terminal_probe" printout "'$name'" 1234
wait_for ready "Je eindscore en je naam worden nu uitgeprint."
wait_for ready "Druk op [Enter]"
after=$(now_stamp)
keys ready Enter
wait_for ready "terug, afgedrukt"
keys ready q
finished ready 0
check_printout "$(wait_job 1)" "$name" 1234 "$before" "$after"

# not_ready PANE WHY: the red box, any key back, nothing printed.
not_ready() {
    local pane=$1 printed
    printed=$(jobs_printed)
    program "$pane" 80 25 xterm-256color "$build/terminal_probe" printout Piet 70
    wait_for "$pane" "Er is geen printer aangesloten, of" 10
    expect_at "$pane" 12 18 "  de printer is niet aangezet!"
    expect_at "$pane" 15 18 "  Druk op een toets."
    keys "$pane" x
    wait_for "$pane" "terug, niet afgedrukt"
    keys "$pane" q
    finished "$pane" 0
    sleep 0.3
    [[ "$(jobs_printed)" == "$printed" ]] || fail "$2: something was printed"
}

# no_job_left WHY: the scheduler holds no job (it would print once the queue runs again).
no_job_left() { [[ -z "$(lpstat -o 2>/dev/null)" ]] || fail "$1: a job was left in the queue: $(lpstat -o)"; }

cupsdisable e2e
not_ready stopped "a stopped queue"
no_job_left "a stopped queue"
cupsenable e2e
cupsreject e2e
not_ready refusing "a queue that refuses jobs"
no_job_left "a queue that refuses jobs"
cupsaccept e2e

# A scheduler that does not answer: the red box comes after the channel's timeouts.
kill -STOP "$cups_pid"
not_ready hung "a hung scheduler"
kill -CONT "$cups_pid"
no_job_left "a hung scheduler"

# The queue works again afterwards; nothing of the refused printouts comes out late.
program again 80 25 xterm-256color "$build/terminal_probe" printout Kim 5
wait_for again "Druk op [Enter]"
keys again Enter
wait_for again "terug, afgedrukt"
keys again q
finished again 0
[[ "$(jobs_printed)" == 2 ]] || fail "expected 2 printed jobs, found $(jobs_printed)"

stop_cups
not_ready gone "no scheduler"
echo "printing: ok"
