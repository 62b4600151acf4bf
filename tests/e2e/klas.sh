#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The class mode on the real programs: a class made with klasserver, the server on a free
# loopback port with a fresh SQLite file; two pupils' parabolaris --klas each play a whole
# game, and the second's high scores show the first's entry; the first's faultless derivation
# reaches the teacher at the print offer. Then the server is stopped
# during a game: the red box, the game in the queue file, and at the next start it is
# handed in and stands in the class's list, once, also when a crashed program hands it in
# again; a copy with a raised score, and one with an overlong ticket, are refused and set aside. No toplijst.dat is made on the way.
# In a class that follows its games live, a game the server missed in part waits for the teacher,
# and the terminal says so: for one handed in at once and for one handed in from the queue at the next start.
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/game.bash"

source "$(dirname "$0")/klasserver.bash"
new_class "Klas 3B" --zonder-live-controle

# The class's list as the server gives it, one "score name" a line.
class_list() {
    python3 - "$url" <<'PY'
import json, sys, urllib.request
server, code = sys.argv[1].rsplit("/", 1)
with urllib.request.urlopen(f"{server}/api/v1/klassen/{code}/toplijst", timeout=5) as answer:
    for entry in json.load(answer)["toplijst"]:
        print(entry["score"], entry["naam"])
PY
}

# pupil PANE STATE: parabolaris for the class, with its own state folder, at the main menu.
pupil() {
    program "$1" 80 25 xterm-256color SDL_AUDIODRIVER=dummy XDG_STATE_HOME="$work/$2" "$build/parabolaris" --klas "$url"
    to_main_menu "$1"
}

# play_to_result PANE NAME: a whole game up to the result screen's Enter; sets $score.
play_to_result() {
    local pane=$1 name=$2
    faultless_game "$pane" "$name"
    score=$(text_at "$pane" 10 33 6 | tr -dc '0-9')
    [[ -n $score ]] || fail "no final score" "$pane"
    keys "$pane" Enter
}

# high_score_row PANE NAME: the row of NAME on the high-score screen ("3  Anna Jansen ... 1234  punten").
high_score_row() {
    screen "$1" | sed -n '11,20p' | grep -F "  $2 " | sed 's/^[^0-9]*//; s/ *║.*//'
}

start_server

# The first pupil: the list comes back from the server with the new entry.
pupil anna state-anna
play_to_result anna "Anna Jansen"
anna_score=$score
wait_for anna "Kies uit het volgende:" 10
keys anna 1
wait_for anna "HOOGSTE SCORES:"
expect_at anna 11 17 "1  Anna Jansen"
expect_at anna 11 48 "$anna_score  punten"
expect_at anna 12 17 "2  Pythagoras"
keys anna Enter
wait_for anna "Kies uit het volgende:"
keys anna Escape
wait_for anna "Kies een mogelijkheid."

# Anna derives the formula without a wrong pick: at the print offer it goes to the teacher.
keys anna 2
wait_for anna "Parabolaris afleiden"
keys anna 3
wait_for anna "Weet je zeker dat je door wilt gaan?"
keys anna J
for pick in 2 3 3 1 1 3 2 3 2 2 3; do
    wait_for anna "Kies het juiste antwoord"
    keys anna "$pick"
    wait_for anna "is goed!"
    keys anna Enter
done
wait_for anna "De Parabolaris is nu afgeleid!"
keys anna Enter
wait_for anna "Naar de leraar sturen? (J/N)"
keys anna J
wait_for anna "Wat is je naam?"
tm send-keys -t anna -l "Anna Jansen"
keys anna Enter
wait_for anna "Je afleiding is naar de leraar gestuurd" 10
keys anna x
wait_for anna "Wil je de afleiding uitprinten? (J/N)"
keys anna N
wait_for anna "Parabolaris afleiden"
keys anna Escape
wait_for anna "Kies een mogelijkheid."
keys anna 9
finished anna 0
"$build/klasserver" --database "$database" uitslagen "$code" > "$work/uitslagen" || fail "uitslagen failed"
python3 - "$work/uitslagen" <<'PY' || fail "Anna's derivation not kept: $(cat "$work/uitslagen")"
import json, sys
kept = json.load(open(sys.argv[1]))
assert [d["naam"] for d in kept["afleidingen"]] == ["Anna Jansen"]
# The whole attempt goes as practice too, judged by the server.
assert [(p["naam"], p["soort"], p["uitkomst"]["goed"]) for p in kept["oefeningen"]] == [("Anna Jansen", "afleiding", 11)]
# The terminal sent a checkpoint at every clock reading: the server followed her game live.
assert [(g["naam"], g["live_gevolgd"]) for g in kept["spellen"]] == [("Anna Jansen", True)], kept["spellen"]
PY
[[ "$(class_list | head -1)" == "$anna_score Anna Jansen" ]] || fail "the class list: $(class_list)"

# The second pupil, in another terminal with its own state: Anna's entry is on its high scores.
pupil bram state-bram
play_to_result bram "Bram de Wit"
bram_score=$score
wait_for bram "Kies uit het volgende:" 10
keys bram 1
wait_for bram "HOOGSTE SCORES:"
row=$(high_score_row bram "Anna Jansen")
[[ $row =~ ^[12]\ \ Anna\ Jansen\ +$anna_score\ \ punten$ ]] || fail "Anna's entry on Bram's screen: '$row'" bram
row=$(high_score_row bram "Bram de Wit")
[[ $row =~ ^[12]\ \ Bram\ de\ Wit\ +$bram_score\ \ punten$ ]] || fail "Bram's entry on his screen: '$row'" bram
keys bram Enter
wait_for bram "Kies uit het volgende:"

# Bram again, and the server stops while he plays: the game is kept, not lost.
keys bram Escape
wait_for bram "Kies een mogelijkheid."
faultless_game bram "Chris Bakker" stop_server
chris_score=$(text_at bram 10 33 6 | tr -dc '0-9')
keys bram Enter
wait_for bram "Je spel kon niet worden ingeleverd." 10
wait_for bram "Het is bewaard en wordt ingeleverd als je"
queue="$work/state-bram/parabolaris/wachtrij.jsonl"
[[ $(wc -l < "$queue") == 1 ]] || fail "queue: $(cat "$queue")"
grep -qF '"naam":"Chris Bakker"' "$queue" || fail "queue without Chris: $(cat "$queue")"
keys bram x
wait_for bram "Kies uit het volgende:"
keys bram Escape
wait_for bram "Kies een mogelijkheid."
keys bram 9
finished bram 0

# The next start hands the queued game in before the screen is taken. A copy of the queue
# stands for a program that crashed after its hand-in and before it took the game out.
mkdir -p "$work/state-crashed/parabolaris" "$work/state-forged/parabolaris"
cp "$queue" "$work/state-crashed/parabolaris/"
# And a copy with the score raised by hand: the server's replay refuses it, and it is set aside with the reason.
sed "s/\"score\":$chris_score/\"score\":$((chris_score + 100))/" "$queue" > "$work/state-forged/parabolaris/wachtrij.jsonl"
# And one with a ticket too long for any request line (414): refused for good, set aside as well.
long_ticket=$(printf 'T%.0s' {1..9000})
sed "s/\"ticket\":\"[^\"]*\"/\"ticket\":\"$long_ticket\"/" "$queue" >> "$work/state-forged/parabolaris/wachtrij.jsonl"
start_server
grep -qF "Chris Bakker" <<<"$(class_list)" && fail "Chris in the list before the next start"
pupil forged state-forged
[[ ! -s $work/state-forged/parabolaris/wachtrij.jsonl ]] || fail "the forged game stayed queued"
grep -qF "\"score\":$((chris_score + 100))" "$work/state-forged/parabolaris/geweigerd.jsonl" ||
    fail "the forged game was not set aside: $(cat "$work/state-forged/parabolaris/geweigerd.jsonl" 2>&1)"
grep -qF '"fout":"' "$work/state-forged/parabolaris/geweigerd.jsonl" || fail "no reason kept for the forged game"
grep -qF "\"ticket\":\"$long_ticket\"" "$work/state-forged/parabolaris/geweigerd.jsonl" ||
    fail "the game with the overlong ticket was not set aside: $(cut -c1-300 "$work/state-forged/parabolaris/geweigerd.jsonl" 2>&1)"
grep -qF "Chris Bakker" <<<"$(class_list)" && fail "the forged game entered the list: $(class_list)"
keys forged 9
finished forged 0
pupil again state-bram
[[ ! -s $queue ]] || fail "the queue after the next start: $(cat "$queue")"
grep -qx "$chris_score Chris Bakker" <<<"$(class_list)" || fail "Chris not in the class list: $(class_list)"
keys again 9
finished again 0
# Its second hand-in is refused as already done (409): out of the queue, and Chris is listed once.
pupil crashed state-crashed
[[ ! -s $work/state-crashed/parabolaris/wachtrij.jsonl ]] || fail "the crashed queue: $(cat "$work/state-crashed/parabolaris/wachtrij.jsonl")"
[[ ! -e $work/state-crashed/parabolaris/geweigerd.jsonl ]] || fail "a game taken before was set aside"
[[ $(class_list | grep -c "Chris Bakker") == 1 ]] || fail "Chris twice in the list: $(class_list)"
keys crashed 9
finished crashed 0

[[ ! -e "$work/toplijst.dat" ]] || fail "class mode made toplijst.dat"

# A class that follows its games live: the server is away for part of Dirk's game, so his
# game is handed in but waits for the teacher, and the terminal says so.
"$build/klasserver" --database "$database" nieuwe-klas "Klas 3C" > "$work/live-class" || fail "nieuwe-klas failed"
live_code=$(sed -n 's/^klascode: //p' "$work/live-class")
program dirk 80 25 xterm-256color SDL_AUDIODRIVER=dummy XDG_STATE_HOME="$work/state-dirk" "$build/parabolaris" \
    --klas "http://127.0.0.1:$port/$live_code"
to_main_menu dirk
keys dirk 4
wait_for dirk "Veel succes!"
keys dirk Enter
wait_for dirk "Wat is je naam?"
tm send-keys -t dirk -l "Dirk Jansen"
keys dirk Enter
wait_for dirk "ABC-FORMULE"
stop_server
compose_formula dirk
wait_for dirk "Uitstekend!!"
keys dirk Enter
solve_equation dirk 1
start_server
for number in 2 3 4; do solve_equation dirk "$number"; done
wait_for dirk "JE HAD ALLES GOED!!" 10
wait_for dirk "Druk op [Enter]" 10
keys dirk Enter
wait_for dirk "Je spel is ingeleverd." 10
wait_for dirk "Je spel is niet live gevolgd en wacht op de"
"$build/klasserver" --database "$database" uitslagen "$live_code" > "$work/live-results" || fail "uitslagen failed"
python3 - "$work/live-results" <<'PY' || fail "Dirk's game: $(cat "$work/live-results")"
import json, sys
kept = json.load(open(sys.argv[1]))
assert [(g["naam"], g["live_gevolgd"], g["wacht_op_leraar"]) for g in kept["spellen"]] == [("Dirk Jansen", False, True)]
assert all(e["naam"] != "Dirk Jansen" for e in kept["toplijst"])
PY
keys dirk x
wait_for dirk "Kies uit het volgende:"
keys dirk Escape
wait_for dirk "Kies een mogelijkheid."
keys dirk 9
finished dirk 0

# Eva's game, in that class, ends while the server is away: it is queued. The next start hands
# it in; it waits for the teacher, and the terminal says so before its first screen.
program eva 80 25 xterm-256color SDL_AUDIODRIVER=dummy XDG_STATE_HOME="$work/state-eva" "$build/parabolaris" \
    --klas "http://127.0.0.1:$port/$live_code"
to_main_menu eva
faultless_game eva "Eva de Boer" stop_server
eva_score=$(text_at eva 10 33 6 | tr -dc '0-9')
keys eva Enter
wait_for eva "Het is bewaard en wordt ingeleverd als je" 10
keys eva x
wait_for eva "Kies uit het volgende:"
keys eva Escape
wait_for eva "Kies een mogelijkheid."
keys eva 9
finished eva 0
start_server
program eva-again 80 25 xterm-256color SDL_AUDIODRIVER=dummy XDG_STATE_HOME="$work/state-eva" "$build/parabolaris" \
    --klas "http://127.0.0.1:$port/$live_code"
wait_for eva-again "Het bewaarde spel van Eva de Boer ($eva_score" 10
wait_for eva-again "punten) is ingeleverd."
wait_for eva-again "Je spel is niet live gevolgd en wacht op de"
wait_for eva-again "Druk op een toets."
[[ ! -s $work/state-eva/parabolaris/wachtrij.jsonl ]] || fail "Eva's queue: $(cat "$work/state-eva/parabolaris/wachtrij.jsonl")"
keys eva-again x
to_main_menu eva-again
keys eva-again 9
finished eva-again 0
"$build/klasserver" --database "$database" uitslagen "$live_code" > "$work/live-results" || fail "uitslagen failed"
python3 - "$work/live-results" "$eva_score" <<'PY' || fail "Eva's game: $(cat "$work/live-results")"
import json, sys
kept = json.load(open(sys.argv[1]))
assert [(g["score"], g["live_gevolgd"], g["wacht_op_leraar"]) for g in kept["spellen"] if g["naam"] == "Eva de Boer"] == \
    [(int(sys.argv[2]), False, True)], kept["spellen"]
assert all(e["naam"] != "Eva de Boer" for e in kept["toplijst"])
PY
