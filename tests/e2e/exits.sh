#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The ways out besides choice 9: no terminal, an unknown terminal type, a run-time
# error report, an unexpected exception; stderr never lands on the screen.
source "$(dirname "$0")/lib.bash"

# No terminal on stdin or stdout: a clear message and exit code 1, nothing else.
for redirect in "</dev/null" ">$work/out" "</dev/null >$work/out"; do
    rc=0
    eval "\"$build/parabolaris\" $redirect 2>\"$work/err\"" || rc=$?
    ((rc == 1)) || fail "without a terminal ($redirect) the exit code was $rc"
    grep -qF "geen terminal gevonden" "$work/err" || fail "without a terminal ($redirect): '$(cat "$work/err")'"
done

program unknown 80 25 no-such-terminal "$build/parabolaris"
finished unknown 1
grep -qF 'het terminaltype "no-such-terminal" is onbekend' "$work/unknown.err" || fail "unknown TERM: '$(cat "$work/unknown.err")'"
program dumb 80 25 dumb "$build/parabolaris"
finished dumb 1
grep -qF 'het terminaltype "dumb" kan de cursor niet plaatsen' "$work/dumb.err" || fail "TERM=dumb: '$(cat "$work/dumb.err")'"
! screen dumb | grep -qF '·' || fail "TERM=dumb: the program drew its screen" dumb
program unset 80 25 xterm-256color env -u TERM "$build/parabolaris"
finished unset 1
grep -qF 'TERM is niet gezet' "$work/unset.err" || fail "TERM unset: '$(cat "$work/unset.err")'"

# A run-time error: the screen is restored first, then the report appears, and its
# number is the exit code.
program error 80 25 xterm-256color "$build/terminal_probe" error
wait_for error "Bijna fout"
finished error 2
[[ "$(cat "$work/error.err")" == "Fout 2: toplijst.dat niet gevonden" ]] || fail "report: '$(cat "$work/error.err")'" error
! screen error | grep -qF "Bijna fout" || fail "the program's screen stayed" error

program exception 80 25 screen "$build/terminal_probe" throw
wait_for exception "Bijna kapot"
finished exception 1
grep -qF "Onverwachte fout: kapot" "$work/exception.err" || fail "exception: '$(cat "$work/exception.err")'" exception

# Written to stderr while the screen is up: kept off the screen, shown afterwards.
program colours 80 25 xterm-256color "$build/terminal_probe" colours
wait_for colours "tekens:"
sleep 0.1
! screen colours | grep -qF "tussendoor" || fail "stderr text on the screen" colours
keys colours q
finished colours 0
grep -qxF "tussendoor naar stderr" "$work/colours.err" || fail "stderr text lost: '$(cat "$work/colours.err")'"
echo "exits: ok"
