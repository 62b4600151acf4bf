#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Class mode beyond the finished game, on the real programs: a pupil's game that ends in GAME
# OVER and her practice of exercise 3 both reach the class server, replayed there and kept under
# her name, and the class list stays as it was. No new box on the way; a derivation declined at
# its start sends nothing. With the server gone, an exercise waits in the queue, one line on the
# menu says so, and the next start hands it in.
source "$(dirname "$0")/lib.bash"

source "$(dirname "$0")/klasserver.bash"
new_class "Klas 2C"

# What the teacher reads: `klasserver uitslagen`, checked by the Python given.
check_results() {
    "$build/klasserver" --database "$database" uitslagen "$code" > "$work/uitslagen" || fail "uitslagen failed"
    python3 - "$work/uitslagen" || fail "$1: $(cat "$work/uitslagen")"
}

# settle PANE: until the screen has not changed for 0.4 s and every key sent was read.
settle() {
    local last= now same=0
    wait_keys_read "$1"
    while ((same < 4)); do
        now=$(screen "$1")
        if [[ $now == "$last" ]]; then same=$((same + 1)); else same=0; fi
        last=$now
        sleep 0.1
    done
}

start_server
program noor 80 25 xterm-256color SDL_AUDIODRIVER=dummy XDG_STATE_HOME="$work/state" "$build/parabolaris" --klas "$url"
to_main_menu noor

# A game with nothing but wrong answers, into GAME OVER.
keys noor 4
wait_for noor "Veel succes!"
keys noor Enter
wait_for noor "Wat is je naam?"
tm send-keys -t noor -l "Noor de Vries"
keys noor Enter
wait_for noor "ABC-FORMULE"
source "$(dirname "$0")/game.bash"
compose_formula noor
wait_for noor "Uitstekend!!"
keys noor Enter
for ((step = 0; step < 200; step++)); do
    settle noor
    if screen noor | grep -qF "GAME OVER!!"; then break; fi
    if [[ "$(text_at noor 22 19 17)" == "  Tik een getal i" ]]; then
        tm send-keys -t noor -l 999
        keys noor Enter
    elif screen noor | grep -qF "Druk op [Enter]"; then
        keys noor Enter
    fi
done
wait_for noor "Je hebt 10 fouten gemaakt" 10
wait_for noor "Druk op [Enter]"
keys noor Enter
# Straight back to the menu: the hand-in shows nothing.
wait_for noor "Kies een mogelijkheid." 10
screen noor | grep -qF "klasserver" && fail "a line about the hand-in that went well" noor
check_results "the GAME OVER game not kept" <<'PY'
import json, sys
kept = json.load(open(sys.argv[1]))
games = kept["spellen"]
assert [(g["naam"], g["afloop"], g["fouten"]) for g in games] == [("Noor de Vries", "GAME OVER", 10)], games
assert all(e["naam"] != "Noor de Vries" for e in kept["toplijst"])
PY

# Exercise 3: one equation started, a wrong answer, then back with Esc.
keys noor 3
wait_for noor "Kies uit de volgende 3 oefeningen:"
keys noor 3
wait_for noor "Gegeven" 10
wait_for noor "Tik een getal in" 10
tm send-keys -t noor -l 999
keys noor Enter
settle noor
keys noor Escape
wait_for noor "Kies uit de volgende 3 oefeningen:" 10
settle noor
screen noor | grep -qF "klasserver" && fail "a line about the hand-in that went well" noor
check_results "exercise 3 not kept under Noor's name" <<'PY'
import json, sys
kept = json.load(open(sys.argv[1]))
practice = kept["oefeningen"]
assert [(p["naam"], p["soort"], p["uitkomst"]["af"]) for p in practice] == [("Noor de Vries", "oefening 3", False)], practice
PY

# The derivation declined at its start is no attempt: nothing goes (the last check counts).
keys noor Escape
wait_for noor "Kies een mogelijkheid."
keys noor 2
wait_for noor "Parabolaris afleiden"
keys noor 3
wait_for noor "Weet je zeker dat je door wilt gaan?"
keys noor N
wait_for noor "Parabolaris afleiden"
keys noor Escape
wait_for noor "Kies een mogelijkheid."
keys noor 3
wait_for noor "Kies uit de volgende 3 oefeningen:"

# The server goes away: exercise 1, left at once, waits in the queue; the menu's top row says so.
stop_server
keys noor 1
wait_for noor "ABC-FORMULE" 10
settle noor
keys noor Escape
wait_for noor "Kies uit de volgende 3 oefeningen:" 15
expect_at noor 1 8 "Je oefening kon niet naar de klasserver en is bewaard voor later."
queue="$work/state/parabolaris/wachtrij.jsonl"
[[ $(wc -l < "$queue") == 1 ]] || fail "queue: $(cat "$queue")"
grep -qF '"soort":"oefening"' "$queue" || fail "no practice in the queue: $(cat "$queue")"
grep -qF '"soort":"oefening 1"' "$queue" || fail "exercise 1 not in the queue: $(cat "$queue")"
# Shown once: the next menu is the menu as ever.
keys noor Escape
wait_for noor "Kies een mogelijkheid."
settle noor
screen noor | grep -qF "klasserver" && fail "the line stayed" noor
keys noor 9
finished noor 0

# The next start hands it in.
start_server
program again 80 25 xterm-256color SDL_AUDIODRIVER=dummy XDG_STATE_HOME="$work/state" "$build/parabolaris" --klas "$url"
to_main_menu again
[[ ! -s $queue ]] || fail "the queue after the next start: $(cat "$queue")"
keys again 9
finished again 0
check_results "the queued exercise not kept" <<'PY'
import json, sys
kept = json.load(open(sys.argv[1]))
assert sorted(p["soort"] for p in kept["oefeningen"]) == ["oefening 1", "oefening 3"], kept["oefeningen"]
assert all(p["naam"] == "Noor de Vries" for p in kept["oefeningen"])
PY
[[ ! -e "$work/toplijst.dat" ]] || fail "class mode made toplijst.dat"
