#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The printer channel on a real print scheduler (a private one, started here): the
# score printout reaches the default queue byte for byte as one raw job; a stopped or
# refusing queue, no scheduler and a hung scheduler give the red box and the program
# goes on; nothing is printed then. On the PostScript queue the score and derivation
# printouts come out of the real filters with every line; the setting forces either
# format. A scheduler that stops or dies while a printout is under way ends the
# program with report 160, and nothing of that printout comes out later, nor a job
# without it; a pupil slower at the name than the scheduler's request time-out still
# gets the printout once.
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

# as_text: printer bytes as a text job carries them (UTF-8, LF, no control bytes).
as_text() { iconv -f CP437 -t UTF-8 | tr -d '\r\001'; }

# same_lines WHAT EXPECTED GOT: the two texts line for line, trailing blanks and empty lines left out.
same_lines() {
    local want got
    want=$(sed 's/ *$//' <<<"$2" | grep -v '^$')
    got=$(sed 's/ *$//' <<<"$3" | grep -v '^$')
    [[ "$got" == "$want" ]] || fail "$1 differs: $(diff <(echo "$want") <(echo "$got") | head -10)"
}

# printed_ps FILE: a job the filters made as PostScript; its text lines.
printed_ps() {
    [[ "$(head -c 11 "$1")" == '%!PS-Adobe-' ]] || fail "$1 is not PostScript: $(head -c 80 "$1" | od -c | head -3)"
    ps_text "$1"
}

# next_job COUNT: the file of the newest job once more than COUNT have been printed.
next_job() {
    local waited=0
    until (($(jobs_printed) > $1)); do
        sleep 0.05
        waited=$((waited + 1))
        ((waited < 600)) || fail "no job printed within 30s: $(lpstat -W all -o 2>&1; tail -5 "$cups/log/error_log")"
    done
    find "$cups/jobs" -maxdepth 1 -name 'job-*' | sort -t- -k2 -n | tail -1
}

# score_on_paper QUEUE: the score printout sent to QUEUE comes out with the same lines,
# the closing line without its control bytes.
score_on_paper() {
    local queue=$1 count text
    count=$(jobs_printed)
    before=$(now_stamp)
    program "$queue" 80 25 xterm-256color LPDEST="$queue" "$build/terminal_probe" printout "'$name'" 1234
    wait_for "$queue" "Druk op [Enter]" 10
    after=$(now_stamp)
    keys "$queue" Enter
    wait_for "$queue" "terug, afgedrukt"
    keys "$queue" q
    finished "$queue" 0
    text=$(printed_ps "$(next_job "$count")")
    [[ "$(tail -1 <<<"$text")" == "   $before" || "$(tail -1 <<<"$text")" == "   $after" ]] ||
        fail "$queue: closing line on paper '$(tail -1 <<<"$text")', expected '   $before'"
    same_lines "the score printout on paper from $queue" "$(expected_body "$name" 1234 | as_text)" "$(sed '$d' <<<"$text")"
}
score_on_paper ps

# The derivation (the probe prints it as theory item 3 does): on paper with its box
# characters, root signs and squares; on the raw queue as CP437 bytes.
derivation_lines() { sed "s/NAAM/$1/" "$(dirname "$0")/derivation_printout.txt"; }
# print_derivation PANE NAME [VARIABLES]: the ready check, the name, the printout; back at "terug".
print_derivation() {
    local pane=$1 who=$2
    shift 2
    program "$pane" 80 25 xterm-256color "$@" "$build/terminal_probe" derivation
    wait_for "$pane" "Wat is je naam?" 10
    tm send-keys -t "$pane" -l "$who"
    keys "$pane" Enter
    wait_for "$pane" "Druk op [Enter]" 10
    keys "$pane" Enter
    wait_for "$pane" "terug, afgedrukt"
    keys "$pane" q
    finished "$pane" 0
}
# derivation_on_paper QUEUE: the same, and on one A4 page.
derivation_on_paper() {
    local count file text
    count=$(jobs_printed)
    print_derivation "derivation-$1" "Anna de Vries" LPDEST="$1"
    file=$(next_job "$count")
    text=$(printed_ps "$file")
    [[ "$(tail -1 <<<"$text")" == "   "*" h" ]] || fail "$1: no closing line on paper: '$(tail -1 <<<"$text")'"
    same_lines "the derivation on paper from $1" "$(derivation_lines "Anna de Vries")" "$(sed '$d' <<<"$text")"
    [[ "$(grep -ac '^%%Page:' "$file")" == 1 ]] || fail "$1: the derivation takes more than one A4 page"
}
derivation_on_paper ps
# raw_derivation FILE NAME WHAT: FILE holds the derivation for NAME as CP437 bytes, after the
# ready check's line and before the closing line.
raw_derivation() {
    cmp -s <({ printf ' \r\n'; derivation_lines "$2" | iconv -f UTF-8 -t CP437 | sed 's/$/\r/'; }) \
        <(head -c "$(($(derivation_lines "$2" | iconv -f UTF-8 -t CP437 | wc -c) + $(derivation_lines "$2" | wc -l) + 3))" "$1") ||
        fail "$3 differs: $(od -c "$1" | head -5)"
}
count=$(jobs_printed)
print_derivation derivation-raw "Kim"
raw_derivation "$(next_job "$count")" Kim "the derivation on the raw queue"

# A driverless queue: the job goes out over IPP (as PDF) and the printer behind it prints every line.
score_on_paper driverless
derivation_on_paper driverless

# The setting forces a format: text on the raw queue arrives as exactly the text the
# filters get; raw on the PostScript queue as exactly the printer bytes.
count=$(jobs_printed)
before=$(now_stamp)
program forced-text 80 25 xterm-256color PARABOLARIS_PRINTFORMAT=text "$build/terminal_probe" printout "'$name'" 1234
wait_for forced-text "Druk op [Enter]" 10
after=$(now_stamp)
keys forced-text Enter q
finished forced-text 0
file=$(next_job "$count")
got=$(cat "$file"; echo x)
want=$(expected_body "$name" 1234 | as_text)
[[ "${got%x}" == "$want"$'\n'"   $before"$'\n' || "${got%x}" == "$want"$'\n'"   $after"$'\n' ]] ||
    fail "forced text job differs: $(diff <(expected_body "$name" 1234 | as_text) "$file")"
count=$(jobs_printed)
before=$(now_stamp)
program forced-raw 80 25 xterm-256color PARABOLARIS_PRINTFORMAT=raw LPDEST=ps "$build/terminal_probe" printout "'$name'" 1234
wait_for forced-raw "Druk op [Enter]" 10
after=$(now_stamp)
keys forced-raw Enter q
finished forced-raw 0
check_printout "$(next_job "$count")" "$name" 1234 "$before" "$after"

# Any other value is refused at the start, before the screen is taken.
program bad-setting 80 25 xterm-256color PARABOLARIS_PRINTFORMAT=pdf "$build/parabolaris"
finished bad-setting 2
grep -qF "PARABOLARIS_PRINTFORMAT=pdf wordt niet begrepen: kies raw" "$work/bad-setting.err" ||
    fail "no message for a bad setting: $(cat "$work/bad-setting.err")"
printed=$(jobs_printed)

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

# no_job_left WHY: the default queue holds no job (it would print once the queue runs again). Only
# that queue: a driverless job of the earlier checks may still be finishing on its own queue.
no_job_left() { [[ -z "$(lpstat -o e2e 2>/dev/null)" ]] || fail "$1: a job was left in the queue: $(lpstat -o e2e)"; }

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
[[ "$(jobs_printed)" == $((printed + 1)) ]] || fail "expected one more printed job, found $(jobs_printed)"

# broken_off PANE SIGNAL: the scheduler gets SIGNAL while the pupil types the name for the
# derivation (the printer check found it ready): report 160 within the channel's time-out,
# the terminal restored. A stopped scheduler holds the program: the box saying the printout
# is made is on the screen while it waits.
broken_off() {
    local pane=$1
    program "$pane" 80 25 xterm-256color "$build/terminal_probe" derivation
    wait_for "$pane" "Wat is je naam?" 10
    kill "-$2" "$cups_pid"
    tm send-keys -t "$pane" -l "Piet"
    keys "$pane" Enter
    if [[ $2 == STOP ]]; then
        wait_for "$pane" " De afleiding van de Parabolaris wordt" 2
        expect_at "$pane" 11 17 " nu uitgeprint. "
    fi
    wait_for "$pane" TERMINAL-WEER-VRIJ 11
    finished "$pane" 160
    grep -qF "Fout 160: de printer kon niet verder afdrukken" "$work/$pane.err" ||
        fail "SIG$2: no report 160: $(cat "$work/$pane.err")"
}

# Stopped and never resumed while the program waits; resumed afterwards, it prints nothing
# of it and holds no job.
printed=$(jobs_printed)
broken_off stopped-midway STOP
kill -CONT "$cups_pid"
sleep 2
[[ "$(jobs_printed)" == "$printed" ]] || fail "the broken-off derivation was printed after the scheduler ran again"
no_job_left "a scheduler stopped while the name was typed"
print_derivation after-stop "Kim"
[[ "$(jobs_printed)" == $((printed + 1)) ]] || fail "the printout after the stopped scheduler did not come out"

# Ended (TERM, or KILL) while the name is typed: the same report, and the scheduler started
# again on the same spool holds no job of it.
for signal in TERM KILL; do
    broken_off "ended-by-$signal" "$signal"
    { wait "$cups_pid" || true; } 2>/dev/null
    cups_pid=
    launch_cups
    no_job_left "a scheduler ended by SIG$signal while the name was typed"
done
sleep 1
[[ "$(jobs_printed)" == $((printed + 1)) ]] || fail "a broken-off derivation was printed after the scheduler's restart"

# A pupil who takes longer over the name than the scheduler waits for a request: the
# printout comes out once, whole.
restart_cups "Timeout 5"
program slow-name 80 25 xterm-256color "$build/terminal_probe" derivation
wait_for slow-name "Wat is je naam?" 10
sleep 8
tm send-keys -t slow-name -l "Kim"
keys slow-name Enter
wait_for slow-name "Druk op [Enter]" 10
keys slow-name Enter
wait_for slow-name "terug, afgedrukt"
keys slow-name q
finished slow-name 0
raw_derivation "$(next_job "$((printed + 1))")" Kim "the derivation after a slow name"
sleep 1
[[ "$(jobs_printed)" == $((printed + 2)) ]] || fail "the derivation after a slow name was printed $(($(jobs_printed) - printed - 1)) times"
no_job_left "a slow name"

kill -KILL "$cups_pid"
{ wait "$cups_pid" || true; } 2>/dev/null
cups_pid=
not_ready gone "no scheduler"
echo "printing: ok"
